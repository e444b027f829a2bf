#pragma once

#include "plus/MediaRange.h"
#include "service/ApiClient.h"

#include <mutex>

namespace kvl::plus
{
/** The bytes of one PLUS video for one player: keeps the video's current
    grant, renews it shortly before and after it expires, and serves ranged
    reads to several threads at once. Shared between the player and the
    relay's connection threads. */
class MediaSource
{
public:
    /** Stores its arguments; no I/O. Its own client (for the same base URL)
        borrows the stored session and never erases it. */
    MediaSource (juce::String baseUrl, juce::String videoId, bool spanish);

    /** Restores the session and obtains the first grant. Blocking. */
    juce::Result prepare();

    /** Requests a new grant and installs it; refused (keeping the old
        grant) when it is not a video or its size differs from the first
        grant's. Blocking; waits for a renewal or preparation in progress. */
    juce::Result renew();

    /** Bytes first..last (inclusive, at most 1 MiB), renewing the grant
        when it expires within 20 seconds or has expired (one renewal and
        one retry). Thread-safe; reads run in parallel. Blocking. */
    MediaChunk fetch (juce::int64 first, juce::int64 last);

    /** Fetches byte 0 alone to prove that the video is still reachable. */
    juce::Result probe();

    /** The video's size from the first accepted grant; 0 until then. */
    juce::int64 knownSize() const;

    const juce::String& getVideoId() const { return videoId; }

private:
    juce::Result renewLocked();

    ApiClient client;
    const juce::String baseUrl;
    const juce::String videoId;
    const bool spanish;
    Access grant;
    juce::int64 size = 0;
    mutable std::mutex lock;

    JUCE_DECLARE_NON_COPYABLE (MediaSource)
};
} // namespace kvl::plus
