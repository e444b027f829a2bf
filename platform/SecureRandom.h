#pragma once

#include <juce_core/juce_core.h>

namespace kvl::platform
{
/** Fills the buffer from the system's cryptographically secure generator;
    false when it could not (the buffer must then not be used). */
bool secureRandomBytes (void* buffer, size_t count);

/** A random (version 4) UUID from that generator, as 32 lower-case
    hexadecimal digits without dashes; empty when the generator failed. */
juce::String randomUuidDigits();
} // namespace kvl::platform
