#pragma once

#include <juce_core/juce_core.h>

namespace kvl::platform
{
/** Whether the character is a letter or a digit of any script, by the
    Unicode tables of the C library's UTF-8 locale. The answer does not
    depend on the process's locale, whose "C" default knows no letter
    beyond ASCII. */
bool isLetterOrDigit (juce::juce_wchar c);
} // namespace kvl::platform
