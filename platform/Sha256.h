#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

/** SHA-256 of files and streams, through OpenSSL's EVP interface, which uses
    the processor's SHA instructions where it has them. */
namespace kvl::platform
{
using Sha256Digest = std::array<unsigned char, 32>;

/** The digest of the next length bytes of in, read in large pieces; nothing
    when the stream ends early or the digest cannot be computed. */
std::optional<Sha256Digest> sha256Of (juce::InputStream& in, juce::int64 length);

/** The digest of a whole file as 64 lower-case hexadecimal characters; empty
    when it cannot be read to the end. */
juce::String sha256HexOfFile (const juce::File& file);

/** 64 lower-case hexadecimal characters. */
juce::String hexOf (const Sha256Digest& digest);
} // namespace kvl::platform
