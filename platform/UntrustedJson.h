#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Reading text and JSON that come from outside the program (service
    answers, the Keychain, manifests, packages, property lists, addresses).

    The framework's own conversions trust their input: building a string from
    bytes that are not UTF-8 can write past the buffer it allocated, and its
    JSON parser recurses once per nesting level, reads any character after a
    "-" as a digit and accumulates integers without an overflow check. Outside
    bytes therefore only become text through textFromUtf8, and outside JSON is
    only read by parseUntrustedJson. */
namespace kvl::platform
{
/** Whether the bytes are well-formed UTF-8 without NUL: no stray or missing
    continuation bytes, no overlong forms, no surrogates, nothing above
    U+10FFFF. */
bool isStrictUtf8 (const void* data, size_t size);

/** The text of UTF-8 bytes; false (and an empty text) when isStrictUtf8
    refuses them. Empty bytes give an empty text. */
bool textFromUtf8 (const void* data, size_t size, juce::String& text);

/** The value of an environment variable as text; empty when it is unset or
    not strict UTF-8. */
juce::String environmentText (const char* name);

/** The parsed document: an object or an array of the JSON grammar (RFC 8259)
    nested no deeper than maxDepth. Void when the text is empty, is not
    exactly such a document, or holds something the program cannot represent:
    an integer outside the signed 64-bit range, a number with more than 40
    digits or a 4-digit exponent, a number too large for a double, a "\u0000"
    escape, an empty member name.

    Integers come back as int when they fit 32 bits and as int64 otherwise,
    other numbers as double, null as void; a repeated member keeps its last
    value. */
juce::var parseUntrustedJson (const juce::String& text, int maxDepth);

/** True for a whole number as the JSON reader gives it (int or int64);
    1.0 and "1" are not. */
inline bool isJsonInteger (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

/** A JSON number as a signed 64-bit integer: an integer, or a finite double
    within the range (its fraction dropped). Nothing for anything else, so no
    outside number is ever converted out of range. */
std::optional<juce::int64> int64FromJson (const juce::var& value);
} // namespace kvl::platform
