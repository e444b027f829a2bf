/*
 * Reads the pattern video from the path named by KVL_PATTERN_VIDEO and compares painted pixels
 * with its colours.
 */
#include "tests/video/PatternVideo.h"

#include <cstdlib>

namespace kvl::test
{
juce::File patternVideoFile()
{
    return juce::File (KVL_PATTERN_VIDEO);
}

std::string patternVideoBytes()
{
    juce::MemoryBlock block;

    // An unreadable file yields empty bytes rather than an error.
    if (! patternVideoFile().loadFileAsData (block))
        return {};

    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

bool looksLike (juce::Colour shown, juce::Colour expected)
{
    // Alpha is not compared; red, green and blue may each differ by up to 24.
    constexpr int tolerance = 24;
    return std::abs (shown.getRed() - expected.getRed()) <= tolerance
           && std::abs (shown.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (shown.getBlue() - expected.getBlue()) <= tolerance;
}
} // namespace kvl::test
