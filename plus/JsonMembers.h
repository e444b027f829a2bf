#pragma once

#include "platform/UntrustedJson.h"

/** How the PLUS documents read their members. */
namespace kvl::plus
{
using platform::isJsonInteger;

/** A member read as text: strings as they are, numbers as their decimal
    text, anything else (a missing member included) as empty text. */
inline juce::String textOf (const juce::var& value)
{
    return value.isString() || value.isInt() || value.isInt64() || value.isDouble() ? value.toString() : juce::String();
}
} // namespace kvl::plus
