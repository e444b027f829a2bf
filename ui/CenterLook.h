#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl
{
/** The look and feel of the main view and all its children: the palette
    applied to the standard controls, and rounded text buttons. */
class CenterLook : public juce::LookAndFeel_V4
{
public:
    CenterLook();

    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool highlighted,
                               bool down) override;
};
} // namespace kvl
