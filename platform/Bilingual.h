#pragma once

#include <juce_core/juce_core.h>

namespace kvl::platform
{
/** The Spanish text when spanish is set, else the English one (both UTF-8).
    The interface and the install flow both speak Spanish or English, so the
    choice lives below both of them. */
inline juce::String bilingual (bool spanish, const char* es, const char* en)
{
    return juce::String::fromUTF8 (spanish ? es : en);
}
} // namespace kvl::platform
