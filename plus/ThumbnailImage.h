#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kvl::plus
{
/** The image of downloaded thumbnail bytes: those safeThumbnail lets
    through, decoded by libjpeg with every error, warnings about corrupt
    data included, ending the decoding. A null image for anything else.

    The framework's JPEG reader is not used on these bytes: its error handler
    returns to libjpeg, which then goes on past a fatal error (a Huffman
    table of more than 256 values is read into a 256-byte buffer). */
juce::Image decodeThumbnail (const std::vector<char>& bytes);
} // namespace kvl::plus
