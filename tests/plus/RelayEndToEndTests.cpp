// The relay in front of a real media source and the stand-in service, read
// by curl and opened by a GStreamer player, as the player window uses them.

#include "platform/MemoryKeychain.h"
#include "plus/MediaRelay.h"
#include "plus/MediaSource.h"
#include "tests/standin/StandinService.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>

namespace
{
const juce::String longVideo = "6b1f3c5e7a9d0b2c4e6f8a02";

class RelayEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.has_value()) << "the standin fixture is not running";
        standin->trustCertificate();
        scope.emplace (standin->newScope ("plus-relay"));

        const auto token = standin->signIn (kvl::test::standinDemoUser, kvl::test::standinDemoPassword);
        kvl::ApiClient client (scope->baseUrl());
        ASSERT_TRUE (client.acceptSession (kvl::object ({ { "token", token }, { "expires_at", juce::Time::currentTimeMillis() / 1000 + 3600 } })).wasOk());

        source = std::make_shared<kvl::plus::MediaSource> (scope->baseUrl(), longVideo, true);
        ASSERT_TRUE (source->prepare().wasOk());

        relay = std::make_unique<kvl::plus::MediaRelay> (source->knownSize(), [source = source] (juce::int64 first, juce::int64 last, const kvl::plus::StopTest& stop)
                                                         { return source->fetch (first, last, stop); });
        ASSERT_TRUE (relay->start().wasOk());
    }

    juce::File videoFile() const { return juce::File (KVL_STANDIN_PLUS_MEDIA_DIR).getChildFile (longVideo + ".mp4"); }

    /** curl's exit code; the body goes to `output`. */
    int curl (const juce::StringArray& extra, const juce::File& output)
    {
        juce::StringArray command { "curl", "-sS", "--max-time", "60", "-o", output.getFullPathName() };
        command.addArray (extra);
        command.add (relay->localURL().toString (false));

        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdErr))
            return -1;

        const auto errors = process.readAllProcessOutput();
        process.waitForProcessToFinish (-1);
        EXPECT_EQ (process.getExitCode(), 0u) << errors;
        return (int) process.getExitCode();
    }

    std::optional<kvl::test::StandinService> standin = kvl::test::StandinService::fromEnvironment();
    std::optional<kvl::test::StandinScope> scope;
    std::shared_ptr<kvl::platform::MemoryKeychain> keychain = std::make_shared<kvl::platform::MemoryKeychain>();
    kvl::platform::ScopedKeychainForTesting keychainGuard { keychain };
    std::shared_ptr<kvl::plus::MediaSource> source;
    std::unique_ptr<kvl::plus::MediaRelay> relay;
    juce::TemporaryFile received;
};
} // namespace

TEST_F (RelayEndToEndTest, CurlReadsTheWholeVideoByteForByte)
{
    ASSERT_GT (source->knownSize(), 2 * 1048576);
    ASSERT_EQ (curl ({}, received.getFile()), 0);

    juce::MemoryBlock expected, got;
    ASSERT_TRUE (videoFile().loadFileAsData (expected));
    ASSERT_TRUE (received.getFile().loadFileAsData (got));
    EXPECT_EQ (got.getSize(), expected.getSize());
    EXPECT_TRUE (got == expected);

    // A range across a piece boundary, as a player asks when seeking.
    ASSERT_EQ (curl ({ "-r", "1048000-2100000" }, received.getFile()), 0);
    juce::MemoryBlock range;
    ASSERT_TRUE (received.getFile().loadFileAsData (range));
    EXPECT_TRUE (range == juce::MemoryBlock (static_cast<const char*> (expected.getData()) + 1048000, 2100000 - 1048000 + 1));
    EXPECT_EQ (relay->failure(), "");
}

TEST_F (RelayEndToEndTest, GStreamerFindsTheVideosDurationAndCodecs)
{
    gst_init (nullptr, nullptr);

    GError* error = nullptr;
    auto* discoverer = gst_discoverer_new (30 * GST_SECOND, &error);
    ASSERT_NE (discoverer, nullptr);

    auto* info = gst_discoverer_discover_uri (discoverer, relay->localURL().toString (false).toRawUTF8(), &error);
    ASSERT_NE (info, nullptr) << (error != nullptr ? error->message : "");
    EXPECT_EQ (gst_discoverer_info_get_result (info), GST_DISCOVERER_OK) << (error != nullptr ? error->message : "");

    const auto seconds = (double) gst_discoverer_info_get_duration (info) / GST_SECOND;
    EXPECT_NEAR (seconds, 30.0, 0.5);

    std::vector<std::string> codecs;
    auto* streams = gst_discoverer_info_get_stream_list (info);

    for (auto* item = streams; item != nullptr; item = item->next)
    {
        auto* caps = gst_discoverer_stream_info_get_caps (GST_DISCOVERER_STREAM_INFO (item->data));
        codecs.push_back (gst_structure_get_name (gst_caps_get_structure (caps, 0)));
        gst_caps_unref (caps);
    }

    gst_discoverer_stream_info_list_free (streams);
    EXPECT_NE (std::find (codecs.begin(), codecs.end(), "video/x-h264"), codecs.end());
    EXPECT_NE (std::find (codecs.begin(), codecs.end(), "audio/mpeg"), codecs.end());

    if (error != nullptr)
        g_error_free (error);

    gst_discoverer_info_unref (info);
    g_object_unref (discoverer);
    EXPECT_EQ (relay->failure(), "");
}

TEST_F (RelayEndToEndTest, StoppingTheRelayEndsAStalledUpstreamReadAtOnce)
{
    ASSERT_TRUE (scope->setPlus ("media", "stall").wasOk());
    const auto before = scope->plusRequests().media;

    const auto url = relay->localURL();
    juce::StreamingSocket player;
    ASSERT_TRUE (player.connect ("127.0.0.1", url.getPort(), 2000));
    const auto request = "GET /" + url.getSubPath() + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (url.getPort()) + "\r\nRange: bytes=0-99\r\n\r\n";
    ASSERT_EQ (player.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8()), (int) request.getNumBytesAsUTF8());

    // The connection's thread is inside the media read, which the service
    // answers with headers and then nothing.
    for (int i = 0; i < 500 && scope->plusRequests().media == before; ++i)
        juce::Thread::sleep (10);

    ASSERT_GT (scope->plusRequests().media, before);
    juce::Thread::sleep (300);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    relay.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);

    // Only the relay's reads were stopped: the source reads on.
    ASSERT_TRUE (scope->setPlus ("media", "normal").wasOk());
    const auto chunk = source->fetch (0, 99);
    EXPECT_EQ (chunk.error, "");
    EXPECT_EQ (chunk.bytes.size(), 100u);
}
