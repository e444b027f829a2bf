#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvl
{
/** Draws text the way every hand-painted surface of the program does:
    left-aligned, vertically centred, on at most two lines, squashed
    horizontally rather than cut when it does not fit. */
void label (juce::Graphics& g,
            juce::String text,
            juce::Rectangle<int> area,
            float size,
            juce::Colour colour,
            bool bold);
} // namespace kvl
