#pragma once

#include "ui/Palette.h"

#include <juce_graphics/juce_graphics.h>

// Drawing helpers shared by every picture of the generator.
namespace kvl::art
{
// A transparent ARGB image whose pixels can be read and written directly.
juce::Image blankImage (int width, int height);

// Averages every factor × factor block into one pixel. Pictures are drawn
// larger and brought down with this, so that the edges painted pixel by pixel
// (the faces in perspective) are smoothed exactly like the vector ones.
juce::Image downsample (const juce::Image& source, int factor);

// The framework's default typeface.
juce::Font typeface (float height, bool bold);

// The outline of one line of text; tracking adds space between the letters as
// a fraction of the font height.
juce::Path textOutline (const juce::String& text, bool bold, float tracking = 0.0f);

// Scales an outline uniformly so that it is exactly as tall as the area, or
// narrower when it would not fit the width, and aligns it within the area.
juce::Path placed (juce::Path outline, juce::Rectangle<float> area, juce::Justification justification);

// Four corners in drawing order: top left, top right, bottom right, bottom left.
struct Quad
{
    juce::Point<float> topLeft, topRight, bottomRight, bottomLeft;

    juce::Path outline() const;
};

// Paints a flat picture onto a quadrilateral of the target in true
// perspective (a projective mapping with bilinear sampling), blending it over
// what the target already holds. Edges are hard: draw into a larger image and
// downsample it.
void drawInPerspective (juce::Image& target, const juce::Image& texture, const Quad& quad);

// A soft blurred shadow of a shape, drawn with the framework's drop shadow.
void softShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int radius, juce::Point<int> offset);
} // namespace kvl::art
