#pragma once

#include "service/ApiClient.h"

namespace kvl::plus
{
/** The user's message for a failed answer of the PLUS endpoints, chosen from
    the status and the answer's "code" alone (the response's own error text
    is not shown). Spanish when `spanish` is set, else English. */
juce::String friendlyError (const ApiResponse& response, bool spanish);

/** "m:ss" below an hour, "h:mm:ss" from an hour on (at most 24:00:00);
    empty for anything that is not a positive finite number. */
juce::String durationText (double seconds);
} // namespace kvl::plus
