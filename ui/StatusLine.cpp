/*
 * Each non-empty new text of the label is passed to announce, which by default posts it to screen
 * readers at medium priority.
 */
#include "ui/StatusLine.h"

namespace kvl
{
StatusLine::StatusLine()
    : announce ([] (const juce::String& text)
                { juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::medium); })
{
}

void StatusLine::textWasChanged()
{
    if (const auto text = getText(); text.isNotEmpty() && announce != nullptr)
        announce (text);
}
} // namespace kvl
