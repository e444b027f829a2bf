#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvl::art
{
// The vendor's mark: a crossbar over a wedge, a "T" whose stem narrows to a
// point. Returns the shape fitted into the centre of a square area.
juce::Path vendorMark (juce::Rectangle<float> area);

// Fills the mark with the accent gradient, lit from the top.
void drawVendorMark (juce::Graphics& g, juce::Rectangle<float> area);
} // namespace kvl::art
