#pragma once

#include <juce_core/juce_core.h>

namespace kvl::platform
{
/** The JSON text of a value, on one line, as the service and our own strict
    reader (parseUntrustedJson) take it. The framework's writer is used, but
    the one escape it writes that JSON does not have ("\a" for U+0007) is
    written as "\u0007": a request carrying that character would otherwise
    be refused by the service, and a stored session holding it could not be
    read back. */
juce::String jsonText (const juce::var& value, int maximumDecimalPlaces);
} // namespace kvl::platform
