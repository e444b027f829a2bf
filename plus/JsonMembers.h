#pragma once

#include <juce_core/juce_core.h>

/** How the PLUS documents read their members. */
namespace kvl::plus
{
/** True for a whole number as JSON gives it; 1.0 and "1" are not. */
inline bool isJsonInteger (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

/** A member read as text: strings as they are, numbers as their decimal
    text, anything else (a missing member included) as empty text. */
inline juce::String textOf (const juce::var& value)
{
    return value.isString() || value.isInt() || value.isInt64() || value.isDouble() ? value.toString() : juce::String();
}
} // namespace kvl::plus
