/*
 * Holds one video's grant and serves ranged reads that several threads make at once. fetch takes
 * the lock only to check, renew and copy the current grant, then reads outside it with that copy,
 * so reads overlap while renewals are serialised. renewLocked is the only place a grant is
 * installed, after checking its type and its size against the first grant. A read that reports an
 * expired grant leads to one renewal through renewUnusable and one retry. Times are compared on
 * the service's clock through clockOffset, and lastRenewal paces renewals made for reads.
 */
#include "plus/MediaSource.h"

#include "platform/Bilingual.h"
#include "plus/PlusText.h"
#include "plus/VideoCatalog.h"

#include <thread>

namespace kvl::plus
{
namespace
{
    // A grant this close to its end is renewed before a read, so that a read
    // does not start with a token about to die.
    constexpr juce::int64 renewalMarginSeconds = 20;

    // Renewals for reads come at most this often, whatever the grants last.
    constexpr auto shortestRenewalInterval = std::chrono::seconds (1);
    constexpr auto stopPollInterval = std::chrono::milliseconds (50);

    // Whole seconds, truncated from milliseconds, to match the second-based times of grants.
    juce::int64 nowInSeconds()
    {
        return juce::Time::currentTimeMillis() / 1000;
    }

    MediaChunk failedChunk (const juce::Result& result)
    {
        MediaChunk chunk;
        chunk.error = result.getErrorMessage();
        return chunk;
    }

    // Builds the message from an empty response, as if no answer came at all, so a stopped read
    // reports the same message as a lost connection.
    juce::Result stopped (bool spanish)
    {
        return juce::Result::fail (friendlyError (ApiResponse(), spanish));
    }
} // namespace

MediaSource::MediaSource (juce::String url, juce::String id, bool spanishMessages)
    : client (url),
      baseUrl (std::move (url)),
      videoId (std::move (id)),
      spanish (spanishMessages)
{
}

// When the lock is taken, the hold adopts it; when stop wins first, the hold is deferred and owns
// nothing, which every caller checks with owns_lock before touching shared state.
MediaSource::Hold MediaSource::lockUnless (const StopTest& stop) const
{
    if (lock.lock (stop))
        return Hold (lock, std::adopt_lock);

    return Hold (lock, std::defer_lock);
}

juce::int64 MediaSource::serviceNow() const
{
    return nowInSeconds() + clockOffset;
}

bool MediaSource::mayRenewForReads() const
{
    return ! lastRenewal.has_value() || Clock::now() - *lastRenewal >= shortestRenewalInterval;
}

juce::Result MediaSource::prepare()
{
    // Checked before the lock, so a bad id never waits behind a renewal in progress.
    if (! isVideoId (videoId))
        return juce::Result::fail ("Invalid video ID");

    const Hold hold (lock);

    if (auto restored = client.restoreSession (ApiClient::SessionPolicy::KeepStored); restored.failed())
        return restored;

    if (! client.hasSession())
        return juce::Result::fail (platform::bilingual (spanish, "Vuelve a iniciar sesi\xc3\xb3n para ver PLUS.", "Sign in again to watch PLUS."));

    // Passes no stop test, so the first grant is awaited in full.
    return renewLocked();
}

juce::Result MediaSource::renew()
{
    const Hold hold (lock);
    return renewLocked();
}

juce::Result MediaSource::renewLocked (const StopTest& stop)
{
    // Set before the request, so a failed renewal also counts towards the once-a-second pace.
    lastRenewal = Clock::now();

    const auto response = client.request ("POST",
                                          "/club/plus/videos/" + videoId + "/access",
                                          object ({ { "kind", "video" } }),
                                          ApiClient::SessionPolicy::KeepStored,
                                          stop);

    if (response.status < 200 || response.status > 299 || response.error.isNotEmpty())
        return juce::Result::fail (friendlyError (response, spanish));

    // The grant's times are the service's: it is judged on the service's
    // clock, read from the answer that brought it (ours without a date).
    const auto localNow = nowInSeconds();
    // For example, a Date of 1000 read at local second 990 gives an offset of 10; with an expiry
    // of 1030, grantSeconds becomes 1030 - 1000 = 30.
    const auto offset = response.date.has_value() ? *response.date - localNow : 0;
    Access renewed;

    // Parsing is given the service's current time, not the local one.
    if (parseAccess (response.json, renewed, localNow + offset).failed() || renewed.contentType != "video/mp4")
        return juce::Result::fail (platform::bilingual (spanish,
                                                        "La respuesta de v\xc3\xad"
                                                        "deo no es v\xc3\xa1lida.",
                                                        "The video response is not valid."));

    // The relay and the player were sized for the first grant: a file that
    // changed size cannot continue in the same player.
    if (size > 0 && size != renewed.size)
        return juce::Result::fail (platform::bilingual (spanish,
                                                        "El v\xc3\xad"
                                                        "deo ha cambiado. Vuelve a abrirlo.",
                                                        "The video has changed. Open it again."));

    // On any failure above, none of these fields change, so the previous grant stays in use.
    size = renewed.size;
    grant = renewed;
    clockOffset = offset;
    grantSeconds = renewed.expiresAt - (localNow + offset);
    return juce::Result::ok();
}

juce::Result MediaSource::renewUnusable (Hold& hold, const juce::String& unusableToken, const StopTest& stop)
{
    // Example: the last renewal was 0.3 s ago, so the lock is let go and the thread sleeps about
    // 0.7 s in steps of at most 50 ms, checking stop at each step, then takes the lock again and
    // rechecks.
    while (grant.token == unusableToken && ! mayRenewForReads())
    {
        const auto allowedAt = *lastRenewal + shortestRenewalInterval;
        hold.unlock();

        while (Clock::now() < allowedAt && ! (stop != nullptr && stop()))
            std::this_thread::sleep_for (std::min<Clock::duration> (stopPollInterval, allowedAt - Clock::now()));

        hold = lockUnless (stop);

        if (! hold.owns_lock())
            return stopped (spanish);
    }

    // Threads that failed together renew once: whoever comes later finds
    // the token already replaced and reads with the new one.
    if (grant.token != unusableToken)
        return juce::Result::ok();

    return renewLocked (stop);
}

MediaChunk MediaSource::fetch (juce::int64 first, juce::int64 last, const StopTest& stop)
{
    Access used;

    {
        auto hold = lockUnless (stop);

        if (! hold.owns_lock())
            return failedChunk (stopped (spanish));

        // An expired grant must be renewed, waiting if a renewal was too recent; a grant merely
        // near its end is renewed only when the pace allows, and otherwise is still read with.
        if (grant.expiresAt <= serviceNow())
        {
            if (auto renewed = renewUnusable (hold, grant.token, stop); renewed.failed())
                return failedChunk (renewed);
        }
        else if (grant.expiresAt <= serviceNow() + renewalMarginSeconds && mayRenewForReads())
        {
            if (auto renewed = renewLocked (stop); renewed.failed())
                return failedChunk (renewed);
        }

        // A copy, so the read below needs no lock and a concurrent renewal cannot change the token
        // mid-read.
        used = grant;
    }

    auto chunk = readRange (baseUrl, used, first, last, spanish, stop);

    if (! chunk.expired)
        return chunk;

    bool shortGrants = false;

    {
        auto hold = lockUnless (stop);

        if (! hold.owns_lock())
            return failedChunk (stopped (spanish));

        // Passing the token that failed lets a thread that arrives after another thread's renewal
        // skip renewing and use the new grant.
        if (auto renewed = renewUnusable (hold, used.token, stop); renewed.failed())
            return failedChunk (renewed);

        used = grant;
        // Grants shorter than the 20-second margin can die before a read starts, which explains a
        // second expiry.
        shortGrants = grantSeconds < renewalMarginSeconds;
    }

    chunk = readRange (baseUrl, used, first, last, spanish, stop);

    if (chunk.expired && shortGrants)
        chunk.error = platform::bilingual (spanish,
                                           "El servicio PLUS sigue emitiendo permisos de v\xc3\xad"
                                           "deo de menos de 20 segundos, que caducan antes de poder usarse; se renuevan como mucho una vez por segundo. Reintenta m\xc3\xa1s tarde.",
                                           "The PLUS service keeps issuing video grants shorter than 20 seconds that expire before they can be used; "
                                           "they are renewed at most once a second. Try again later.");

    return chunk;
}

juce::Result MediaSource::probe()
{
    // Byte 0 alone: one byte, so success needs both no error and a non-empty result.
    const auto chunk = fetch (0, 0);

    if (chunk.error.isEmpty() && ! chunk.bytes.empty())
        return juce::Result::ok();

    return juce::Result::fail (chunk.error);
}

juce::int64 MediaSource::knownSize() const
{
    // Under the lock because renewLocked writes size from other threads.
    const Hold hold (lock);
    return size;
}
} // namespace kvl::plus
