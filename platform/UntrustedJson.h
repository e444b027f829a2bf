#pragma once

#include <juce_core/juce_core.h>

/** Reading JSON and text that come from outside the program (service answers,
    manifests, packages) with the framework's parser, which is only safe on
    bounded input: it recurses once per nesting level, so a deep document
    exhausts the stack, and it accumulates integers in 64 bits without an
    overflow check. */
namespace kvl::platform
{
/** The text of UTF-8 bytes; false when they are not valid UTF-8 or hold a
    NUL byte (the framework's check stops at a NUL and its decoder trusts
    what the check passed). Empty bytes give an empty text. */
bool textFromUtf8 (const void* data, size_t size, juce::String& text);

/** Whether the framework's JSON parser can take this text safely: objects
    and arrays nest no deeper than maxDepth, and no number outside a string
    has more than 18 digits in a row. */
bool withinJsonParserLimits (const juce::String& text, int maxDepth);

/** The parsed document; void when the text breaks the limits above or is
    not JSON. */
juce::var parseUntrustedJson (const juce::String& text, int maxDepth);
} // namespace kvl::platform
