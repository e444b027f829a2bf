/*
 * Turns fixed UTF-8 messages into failed results, so accented Spanish text survives intact.
 */
#include "update/UpdateDetail.h"

namespace kvl::update::detail
{
juce::Result failure (const char* utf8Message)
{
    return juce::Result::fail (juce::String::fromUTF8 (utf8Message));
}

CheckResult checkFailure (const char* utf8Message)
{
    CheckResult outcome;
    outcome.result = failure (utf8Message);
    return outcome;
}
} // namespace kvl::update::detail
