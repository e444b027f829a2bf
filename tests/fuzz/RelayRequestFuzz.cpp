// A request head that reaches the loopback relay, and its Range header.
#include "platform/UntrustedJson.h"
#include "plus/RelayRequest.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{
void checkRange (const juce::String& header)
{
    for (const juce::int64 size : { (juce::int64) 1, (juce::int64) 1000, std::numeric_limits<juce::int64>::max() })
    {
        const auto range = kvl::plus::byteRange (header, size);

        if (! range.ok)
            continue;

        if (range.first < 0 || range.first > range.last || range.last >= size)
            __builtin_trap();

        kvl::plus::relayResponseHead (range.status, range.first, range.last, size);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::String path ("/video/0123456789abcdef01234567");
    const auto request = kvl::plus::checkRelayRequest (data, size, path, 40000);

    if (request.allowed)
        checkRange (request.range);

    // The Range header's value alone, without a valid request around it.
    if (juce::String text; kvl::platform::textFromUtf8 (data, size, text))
        checkRange (text);

    return 0;
}
