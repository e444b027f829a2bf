#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvl::art
{
// The vendor logo on a transparent background, at four times the size the
// sidebar shows it (138 × 126), so it only ever gets scaled down.
juce::Image drawVendorLogo();
} // namespace kvl::art
