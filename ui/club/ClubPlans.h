#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl
{
/** The price comparison of the Club section: the Club plan on the left,
    the PLUS plan on the right, and a note below both. */
class ClubPlans : public juce::Component
{
public:
    juce::String clubTitle, plusTitle, clubPrice, plusPrice, sharedLine, plusExtra, note;

    void paint (juce::Graphics& g) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};
} // namespace kvl
