#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvl::art
{
// The application icon art: 1024 × 1024, a dark rounded square with the
// vendor mark and "KVL", inside the margin a desktop icon leaves for its shadow.
juce::Image drawIconArt();
} // namespace kvl::art
