#pragma once

#include "plus/MediaRange.h"
#include "plus/StoppableLock.h"
#include "service/ApiClient.h"

#include <chrono>
#include <optional>

namespace kvl::plus
{
/** The bytes of one PLUS video for one player: keeps the video's current
    grant, renews it shortly before and after it expires, and serves ranged
    reads to several threads at once. Shared between the player and the
    relay's connection threads.

    Grants are judged on the service's clock (the Date of the answer that
    brought each grant), so a computer whose clock is off still plays.
    Renewals for reads happen at most once a second: a service that hands
    out grants shorter than the renewal margin does not cost one renewal per
    read. */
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
        one retry). Thread-safe; reads run in parallel. Blocking, until the
        bytes come, the read fails, or soon after `stop` holds (the read
        then fails as a lost connection). */
    MediaChunk fetch (juce::int64 first, juce::int64 last, const StopTest& stop = {});

    /** Fetches byte 0 alone to prove that the video is still reachable. */
    juce::Result probe();

    /** The video's size from the first accepted grant; 0 until then. */
    juce::int64 knownSize() const;

    const juce::String& getVideoId() const { return videoId; }

private:
    using Clock = std::chrono::steady_clock;
    using Hold = std::unique_lock<StoppableLock>;

    /** The lock, taken unless `stop` holds first (the hold then owns nothing). */
    Hold lockUnless (const StopTest& stop) const;

    juce::Result renewLocked (const StopTest& stop = {});

    /** Renews a grant that cannot be read with (it expired, or the service
        said so) once a second has passed since the last renewal, unless
        another thread replaced it meanwhile. The lock is let go while
        waiting. Fails when the renewal fails or `stop` holds. */
    juce::Result renewUnusable (Hold& hold, const juce::String& unusableToken, const StopTest& stop);

    juce::int64 serviceNow() const;

    /** Whether a second has passed since the last renewal, if any. */
    bool mayRenewForReads() const;

    ApiClient client;
    const juce::String baseUrl;
    const juce::String videoId;
    const bool spanish;
    Access grant;
    juce::int64 size = 0;
    juce::int64 clockOffset = 0; ///< the service's clock minus ours, in seconds, at the current grant
    juce::int64 grantSeconds = 0; ///< how long the current grant lasted when it came
    std::optional<Clock::time_point> lastRenewal; ///< of any renewal, for the once-a-second rule
    mutable StoppableLock lock;

    JUCE_DECLARE_NON_COPYABLE (MediaSource)
};
} // namespace kvl::plus
