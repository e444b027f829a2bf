#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl
{
/** One card of the Club section: up to five lines of text beside an
    optional product box, and up to three action buttons plus the
    release-notes button on the right. Every button starts hidden; the
    owner fills the fields, shows the buttons it needs and sets the
    component property "rowHeight". */
class ClubCard : public juce::Component
{
public:
    ClubCard();

    juce::String title, subtitle, detail, footnote;
    juce::String status; // non-empty: the five-line layout
    juce::Colour statusColour, footnoteColour;
    juce::Image boxImage;
    juce::TextButton primaryButton, secondButton, thirdButton, changesButton;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClubCard)
};
} // namespace kvl
