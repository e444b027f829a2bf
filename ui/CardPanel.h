#pragma once

#include "ui/Palette.h"

#include <juce_graphics/juce_graphics.h>

namespace kvl
{
/** The rounded panel under the program's cards: filled with `panel` and
    outlined one pixel thick, corner 12. */
void paintCardPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour outline = palette::border);

/** The panel of a row card of the given size: its full width, 6 pixels in
    from the top and the bottom, so stacked cards keep a gap. */
juce::Rectangle<float> rowCardPanel (int width, int height);
} // namespace kvl
