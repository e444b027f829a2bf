/*
 * Shows release notes in an alert window with a single OK button, coloured from the program
 * palette through a look that the box owns itself.
 */
#include "ui/library/ReleaseNotesBox.h"

#include "ui/Palette.h"

namespace kvl
{
ReleaseNotesBox::ReleaseNotesBox (const juce::String& title, const juce::String& notes)
    : juce::AlertWindow (title, notes, juce::MessageBoxIconType::NoIcon)
{
    look.setColour (juce::AlertWindow::backgroundColourId, palette::panel);
    look.setColour (juce::AlertWindow::textColourId, palette::text);
    look.setColour (juce::AlertWindow::outlineColourId, palette::border);
    setLookAndFeel (&look);

    // Both Escape and Return trigger the only button, which returns 0.
    addButton ("OK", 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));

    // The only TextButton among the children is the one just added, so it gets the accent colours.
    for (auto* child : getChildren())
        if (auto* ok = dynamic_cast<juce::TextButton*> (child))
        {
            ok->setColour (juce::TextButton::buttonColourId, palette::accent);
            ok->setColour (juce::TextButton::textColourOffId, palette::bg);
        }
}

ReleaseNotesBox::~ReleaseNotesBox()
{
    // Detaches the look before the member look is destroyed, so the window never points to a
    // destroyed look.
    setLookAndFeel (nullptr);
}

void ReleaseNotesBox::show (const juce::String& title, const juce::String& notes)
{
    auto* box = new ReleaseNotesBox (title, notes);
    // The third argument asks JUCE to delete the box when its modal state ends, so nobody has to
    // keep the pointer.
    box->enterModalState (true, nullptr, true);
}
} // namespace kvl
