/*
 * Sets the colour and a plain or bold font of the given size, then fits the text into the area,
 * left-aligned, on at most two lines.
 */
#include "ui/TextLabel.h"

namespace kvl
{
void label (juce::Graphics& g,
            juce::String text,
            juce::Rectangle<int> area,
            float size,
            juce::Colour colour,
            bool bold)
{
    g.setColour (colour);
    g.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
    g.drawFittedText (text, area, juce::Justification::centredLeft, 2);
}
} // namespace kvl
