#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

/** The pattern video made by make-pattern-video.sh at build time. */
namespace kvl::test
{
/** The file's bytes (the build puts it beside the test programs). */
std::string patternVideoBytes();
juce::File patternVideoFile();

/** The background of the first two seconds and of the last two. */
inline const juce::Colour patternBlue { 0xff1e50c8 };
inline const juce::Colour patternYellow { 0xffe6c828 };

/** Whether a shown pixel is the expected colour, allowing for what the
    lossy coding and the colour conversion change. */
bool looksLike (juce::Colour shown, juce::Colour expected);
} // namespace kvl::test
