#pragma once

#include "platform/UntrustedJson.h"

#include <cstddef>
#include <cstdint>

namespace kvl::fuzz
{
/** Fuzz bytes as a service answer reaches its reader: strict UTF-8 text,
    parsed as outside JSON as deep as the service client allows. Void for
    bytes the client would refuse. */
inline juce::var outsideJson (const uint8_t* data, size_t size)
{
    juce::String text;

    if (! platform::textFromUtf8 (data, size, text))
        return {};

    return platform::parseUntrustedJson (text, 64);
}
} // namespace kvl::fuzz
