#include "plus/MediaSource.h"

#include "plus/PlusText.h"
#include "plus/VideoCatalog.h"

namespace kvl::plus
{
namespace
{
    // A grant this close to its end is renewed before a read, so that a read
    // does not start with a token about to die.
    constexpr juce::int64 renewalMarginSeconds = 20;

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
} // namespace

MediaSource::MediaSource (juce::String url, juce::String id, bool spanishMessages)
    : client (url),
      baseUrl (std::move (url)),
      videoId (std::move (id)),
      spanish (spanishMessages)
{
}

juce::Result MediaSource::prepare()
{
    if (! isVideoId (videoId))
        return juce::Result::fail ("Invalid video ID");

    std::lock_guard<std::mutex> hold (lock);

    if (auto restored = client.restoreSession (ApiClient::SessionPolicy::KeepStored); restored.failed())
        return restored;

    if (! client.hasSession())
        return juce::Result::fail (juce::String::fromUTF8 ("Vuelve a iniciar sesi\xc3\xb3n para ver PLUS."));

    return renewLocked();
}

juce::Result MediaSource::renew()
{
    std::lock_guard<std::mutex> hold (lock);
    return renewLocked();
}

juce::Result MediaSource::renewLocked()
{
    const auto response = client.request ("POST",
                                          "/club/plus/videos/" + videoId + "/access",
                                          object ({ { "kind", "video" } }),
                                          ApiClient::SessionPolicy::KeepStored);

    if (response.status < 200 || response.status > 299 || response.error.isNotEmpty())
        return juce::Result::fail (friendlyError (response, spanish));

    Access renewed;

    if (parseAccess (response.json, renewed, nowInSeconds()).failed() || renewed.contentType != "video/mp4")
        return juce::Result::fail (juce::String::fromUTF8 ("La respuesta de v\xc3\xad"
                                                           "deo no es v\xc3\xa1lida."));

    // The relay and the player were sized for the first grant: a file that
    // changed size cannot continue in the same player.
    if (size > 0 && size != renewed.size)
        return juce::Result::fail (juce::String::fromUTF8 ("El v\xc3\xad"
                                                           "deo ha cambiado. Vuelve a abrirlo."));

    size = renewed.size;
    grant = renewed;
    return juce::Result::ok();
}

MediaChunk MediaSource::fetch (juce::int64 first, juce::int64 last)
{
    Access used;

    {
        std::lock_guard<std::mutex> hold (lock);

        if (grant.expiresAt <= nowInSeconds() + renewalMarginSeconds)
            if (auto renewed = renewLocked(); renewed.failed())
                return failedChunk (renewed);

        used = grant;
    }

    auto chunk = readRange (baseUrl, used, first, last, spanish);

    if (! chunk.expired)
        return chunk;

    {
        std::lock_guard<std::mutex> hold (lock);

        // Threads that failed together renew once: whoever comes later finds
        // the token already replaced and reads with the new one.
        if (grant.token == used.token)
            if (auto renewed = renewLocked(); renewed.failed())
                return failedChunk (renewed);

        used = grant;
    }

    return readRange (baseUrl, used, first, last, spanish);
}

juce::Result MediaSource::probe()
{
    const auto chunk = fetch (0, 0);

    if (chunk.error.isEmpty() && ! chunk.bytes.empty())
        return juce::Result::ok();

    return juce::Result::fail (chunk.error);
}

juce::int64 MediaSource::knownSize() const
{
    std::lock_guard<std::mutex> hold (lock);
    return size;
}
} // namespace kvl::plus
