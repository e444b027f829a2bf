#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvl
{
/** The view's status line: a label whose every new text is announced to
    screen readers, since it tells the outcome of work the user cannot see
    (a sync, an installation, a sign-in). */
class StatusLine : public juce::Label
{
public:
    StatusLine();

    /** Where the announcements go: the platform's screen reader by default. */
    std::function<void (const juce::String&)> announce;

private:
    void textWasChanged() override;
};
} // namespace kvl
