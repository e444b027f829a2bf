/*
 * Paints card panels and places a row card's panel, so every card shares one rounded shape.
 */
#include "ui/CardPanel.h"

#include <algorithm>

namespace kvl
{
void paintCardPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour outline)
{
    g.setColour (palette::panel);
    g.fillRoundedRectangle (area, 12.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (area, 12.0f, 1.0f);
}

juce::Rectangle<float> rowCardPanel (int width, int height)
{
    // Height 60 gives a 48-pixel panel at y 6; under 12 the height clamps to 0.
    return juce::Rectangle<int> (0, 6, width, std::max (0, height - 12)).toFloat();
}
} // namespace kvl
