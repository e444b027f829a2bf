#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** SHA-256 digests of the stand-ins' archives and code signatures. */
namespace kvl::macpkg
{
using Sha256Digest = std::array<unsigned char, 32>;

/** The digest of the next length bytes of in, read in 64 KiB pieces; false
    when the stream ends early. */
bool sha256Of (juce::InputStream& in, juce::int64 length, Sha256Digest& digest);

/** The digest of a whole file as 64 lower-case hexadecimal characters;
    empty when it cannot be read to the end. */
juce::String sha256HexOfFile (const juce::File& file);
} // namespace kvl::macpkg
