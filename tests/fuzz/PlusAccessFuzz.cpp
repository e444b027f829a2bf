// A grant to read a video or a thumbnail, as the service sends it.
#include "OutsideJson.h"
#include "plus/MediaAccess.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The clock of the seeds' grants.
    constexpr juce::int64 now = 1800000000;
    kvl::plus::Access grant;

    if (kvl::plus::parseAccess (kvl::fuzz::outsideJson (data, size), grant, now).wasOk())
        if (! kvl::plus::isMediaToken (grant.token) || grant.size < 1 || grant.size > (juce::int64) 1 << 30
            || grant.expiresAt <= now || grant.expiresAt > now + 150)
            __builtin_trap();

    return 0;
}
