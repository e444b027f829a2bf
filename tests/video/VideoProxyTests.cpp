// The relay's address is a secret that must reach nothing but the relay:
// whatever proxy the environment names, a video played from the loopback
// relay goes to it directly.

#include "platform/VideoPlayer.h"
#include "plus/MediaRelay.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Waiting.h"
#include "tests/video/PatternVideo.h"

#include <gtest/gtest.h>

#include <atomic>

using kvl::test::pumpUntil;

TEST (VideoProxy, ALoopbackVideoNeverGoesThroughTheEnvironmentsProxy)
{
    // A listener posing as the proxy: it takes connections and answers
    // nothing a player could use.
    kvl::test::RawServer proxy ({ "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n" });
    const auto proxyUrl = proxy.url ("http", "").toStdString();

    // Set before the engine or any of its sources exist, as a user's shell
    // would have them.
    kvl::test::ScopedEnvironment names[] {
        { "http_proxy", proxyUrl.c_str() },
        { "HTTP_PROXY", proxyUrl.c_str() },
        { "ALL_PROXY", proxyUrl.c_str() },
        { "all_proxy", proxyUrl.c_str() },
        { "no_proxy", "" },
    };

    const auto bytes = kvl::test::patternVideoBytes();
    std::atomic<int> fetches { 0 };
    kvl::plus::MediaRelay relay ((juce::int64) bytes.size(), [&] (juce::int64 first, juce::int64 last)
                                 {
                                     ++fetches;
                                     kvl::plus::MediaChunk chunk;
                                     chunk.bytes.assign (bytes.begin() + first, bytes.begin() + last + 1);
                                     return chunk; });
    ASSERT_TRUE (relay.start().wasOk());

    kvl::platform::VideoPlayer player;
    player.setSize (320, 180);
    std::optional<bool> opened;
    player.onOpened = [&] (bool ok)
    { opened = ok; };

    player.open (relay.localURL());
    ASSERT_TRUE (pumpUntil ([&]
                            { return opened.has_value(); },
                            15000));
    EXPECT_EQ (proxy.connections(), 0);
    ASSERT_TRUE (*opened);

    player.play();
    EXPECT_TRUE (pumpUntil ([&]
                            { return player.position() > 1.0; },
                            15000));
    player.close();

    EXPECT_GT (fetches.load(), 0);
    EXPECT_EQ (proxy.connections(), 0);
    EXPECT_EQ (relay.failure(), "");
}
