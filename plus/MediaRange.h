#pragma once

#include "plus/MediaAccess.h"

#include <functional>
#include <vector>

namespace kvl::plus
{
/** The outcome of one ranged media read. */
struct MediaChunk
{
    std::vector<char> bytes; ///< empty on failure
    juce::String error; ///< the user's message; empty on success
    bool expired = false; ///< the grant expired (401 "media_access_expired")
};

/** Says when a caller no longer wants what it asked for: asked every 50 ms
    from another thread while a read or a renewal waits, so it must be cheap
    and thread-safe. Empty: never. */
using StopTest = std::function<bool()>;

/** One authorised GET of bytes first..last (inclusive, at most 1 MiB) of the
    granted file from the account service's media endpoint. Blocking, and
    bounded to about 20 seconds whatever the server does, or until `stop`
    holds (the read then fails as a lost connection); nothing beyond the
    requested bytes is read. Messages are Spanish when `spanish` is set. */
MediaChunk readRange (const juce::String& baseUrl, const Access& access, juce::int64 first, juce::int64 last, bool spanish, const StopTest& stop = {});

/** The most one read may ask for. */
inline constexpr juce::int64 largestMediaRead = 1048576;
} // namespace kvl::plus
