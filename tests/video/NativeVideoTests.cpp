/*
 * Drives NativeVideo against a loopback HTTP server that serves a short pattern video whole, with
 * slow seeks, refused, or broken off mid-stream. Each test loads an address, waits with pumpUntil
 * until the view reports through onLoaded or onFailure, and then checks those reports together
 * with duration, position, playing state and the pixels the view paints. Completions hooks both
 * callbacks when it is built, so every report a test checks comes through the fixture's seen
 * member.
 */
#include "tests/net/NetTestSupport.h"
#include "tests/support/Waiting.h"
#include "tests/video/PatternVideo.h"
#include "ui/plus/NativeVideo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using kvl::plus::NativeVideo;
using kvl::test::pumpFor;
using kvl::test::pumpUntil;
using kvl::test::TestServer;

namespace
{
// Upper bound in milliseconds for the waits on loading, playback and seeking.
constexpr int loadLimitMs = 15000;

/** A loopback HTTP server with the pattern video at "/video.mp4" (ranges
    served), the same at "/slow-seeks.mp4" with every range that does not
    start at the beginning answered a second late, a refusal at
    "/forbidden.mp4", and at "/breaking.mp4" a first
    answer that stops after most of the file until the gate opens, then
    breaks off; every later request for it is refused. */
class VideoServer
{
public:
    VideoServer()
    {
        auto& routes = server.routes();
        routes.Get ("/video.mp4", [this] (const httplib::Request&, httplib::Response& response)
                    { response.set_content (bytes, "video/mp4"); });
        routes.Get ("/slow-seeks.mp4", [this] (const httplib::Request& request, httplib::Response& response)
                    {
                        // Only a range that starts past byte 0 is held back, so opening is as fast
                        // as on /video.mp4 while a seek that fetches a later range waits a second.
                        if (! request.ranges.empty() && request.ranges.front().first > 0)
                            std::this_thread::sleep_for (1s);

                        response.set_content (bytes, "video/mp4"); });
        routes.Get ("/forbidden.mp4", [] (const httplib::Request&, httplib::Response& response)
                    { response.status = 403; });
        routes.Get ("/breaking.mp4", [this] (const httplib::Request&, httplib::Response& response)
                    {
                        if (breakingAnswers++ > 0)
                        {
                            response.status = 403;
                            return;
                        }

                        response.set_content_provider (bytes.size(), "video/mp4", [this] (size_t offset, size_t, httplib::DataSink& sink)
                                                       {
                                                           // Each call writes everything from the requested
                                                           // offset up to three quarters of the file in one go.
                                                           // Once the offset reaches that point, the call
                                                           // blocks on the gate for up to 20 s and then returns
                                                           // false, which ends the response early.
                                                           const auto stopAt = bytes.size() * 3 / 4;

                                                           if (offset >= stopAt)
                                                           {
                                                               server.gate().waitFor (20s);
                                                               return false;
                                                           }

                                                           sink.write (bytes.data() + offset, stopAt - offset);
                                                           return true; }); });
        server.start();
    }

    juce::URL url (const juce::String& path) const { return juce::URL (server.url (path)); }

    TestServer server { TestServer::Kind::plainHttp };

private:
    std::string bytes = kvl::test::patternVideoBytes();
    // Counts requests to /breaking.mp4; the handler's post-increment lets only the first, which
    // reads 0, receive data.
    std::atomic<int> breakingAnswers { 0 };
};

/** Records every completion a view delivers. */
struct Completions
{
    explicit Completions (NativeVideo& video)
    {
        video.onLoaded = [this] (bool ok)
        { results.push_back (ok); };
        video.onFailure = [this]
        { ++failures; };
    }

    std::vector<bool> results;
    int failures = 0;
};

class NativeVideoTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so seen can hook video's callbacks. They are
    // destroyed in reverse, so the view goes before the server it streams from.
    VideoServer server;
    NativeVideo video;
    Completions seen { video };

    void SetUp() override { video.setSize (640, 360); }

    // Returns whether a completion of either kind arrived within loadLimitMs; the value itself is
    // left in seen.results for the caller to check.
    bool loadAndWait (const juce::String& path)
    {
        video.load (server.url (path));
        return pumpUntil ([this]
                          { return ! seen.results.empty(); },
                          loadLimitMs);
    }
};

TEST_F (NativeVideoTest, OpensARealVideoWithItsLength)
{
    video.load (server.url ("/video.mp4"));
    EXPECT_EQ (video.duration(), 0.0);

    ASSERT_TRUE (pumpUntil ([this]
                            { return ! seen.results.empty(); },
                            loadLimitMs));
    EXPECT_EQ (seen.results, std::vector<bool> { true });
    EXPECT_NEAR (video.duration(), 4.0, 0.1);
    EXPECT_FALSE (video.playing());

    video.play();
    EXPECT_TRUE (video.playing());
    EXPECT_TRUE (pumpUntil ([this]
                            { return video.position() > 0.3; },
                            loadLimitMs));

    video.pause();
    EXPECT_FALSE (video.playing());
    EXPECT_EQ (seen.failures, 0);
}

TEST_F (NativeVideoTest, OnlyTheLatestLoadCompletes)
{
    // The refused load is replaced before it can report, so it must never complete. The extra 300
    // ms after the first report gives a late false the chance to appear.
    video.load (server.url ("/forbidden.mp4"));
    video.load (server.url ("/video.mp4"));

    ASSERT_TRUE (pumpUntil ([this]
                            { return ! seen.results.empty(); },
                            loadLimitMs));
    pumpFor (300);
    EXPECT_EQ (seen.results, std::vector<bool> { true });
}

TEST_F (NativeVideoTest, CloseWhileLoadingDeliversNothing)
{
    video.load (server.url ("/video.mp4"));
    video.close();
    // Gives a load that close did not stop time to report.
    pumpFor (1500);

    EXPECT_TRUE (seen.results.empty());
    EXPECT_EQ (video.duration(), 0.0);
}

TEST_F (NativeVideoTest, DestroyingTheViewWhileLoadingIsSafe)
{
    // The callbacks write into a counter that outlives doomed, so a report delivered after its
    // destruction would show up here.
    int calls = 0;

    {
        NativeVideo doomed;
        doomed.onLoaded = [&calls] (bool)
        { ++calls; };
        doomed.onFailure = [&calls]
        { ++calls; };
        doomed.load (server.url ("/video.mp4"));
        pumpFor (20);
    }

    pumpFor (1000);
    EXPECT_EQ (calls, 0);
}

TEST_F (NativeVideoTest, ARefusedAddressFailsTheLoad)
{
    ASSERT_TRUE (loadAndWait ("/forbidden.mp4"));
    // A refusal is reported as a failed load through onLoaded, not through onFailure.
    EXPECT_EQ (seen.results, std::vector<bool> { false });
    EXPECT_EQ (video.duration(), 0.0);
    EXPECT_EQ (seen.failures, 0);
}

TEST_F (NativeVideoTest, AStreamThatBreaksWhilePlayingReportsAFailure)
{
    // The load succeeds because the first answer sends three quarters of the file before stalling.
    // Opening the gate then breaks the connection, and every later request is refused, so playback
    // can only fail.
    ASSERT_TRUE (loadAndWait ("/breaking.mp4"));
    ASSERT_EQ (seen.results, std::vector<bool> { true });

    video.play();
    server.server.gate().open();

    EXPECT_TRUE (pumpUntil ([this]
                            { return seen.failures > 0; },
                            loadLimitMs));
    EXPECT_FALSE (video.playing());
}

TEST_F (NativeVideoTest, ASnapshotShowsTheFrameAtTheSeekPosition)
{
    ASSERT_TRUE (loadAndWait ("/video.mp4"));
    ASSERT_EQ (seen.results, std::vector<bool> { true });

    // The 4:3 picture fits the 640 x 360 view as 480 x 360 between black bars.
    const auto pixel = [this] (int x, int y)
    { return video.createComponentSnapshot (video.getLocalBounds()).getPixelAt (x, y); };

    // With the picture spanning x 80 to 560, the point (100, 20) lies inside it and shows the blue
    // background before any seek.
    EXPECT_TRUE (pumpUntil ([&]
                            { return kvl::test::looksLike (pixel (100, 20), kvl::test::patternBlue); }));

    video.seek (3.0);
    EXPECT_TRUE (pumpUntil ([&]
                            { return kvl::test::looksLike (pixel (100, 20), kvl::test::patternYellow); },
                            loadLimitMs))
        << pixel (100, 20).toDisplayString (true);
    EXPECT_NEAR (video.position(), 3.0, 0.1);
    // Points at x 40 and x 600 fall in the bars to the left and right of the picture and must be
    // exact black, while (530, 340) is still inside the picture.
    EXPECT_EQ (pixel (40, 180), juce::Colours::black);
    EXPECT_EQ (pixel (600, 180), juce::Colours::black);
    EXPECT_TRUE (kvl::test::looksLike (pixel (530, 340), kvl::test::patternYellow));
}

// While the pipeline flushes and fetches the new range it knows no
// position: the player's seek bar, following the view, jumped back to the
// start after every click on it until the first new frame.
TEST_F (NativeVideoTest, ASeekUnderWayReportsItsTarget)
{
    ASSERT_TRUE (loadAndWait ("/slow-seeks.mp4"));
    video.play();
    ASSERT_TRUE (pumpUntil ([this]
                            { return video.position() > 0.2; },
                            loadLimitMs));

    video.seek (3.0);
    // The predicate always returns false, so pumpUntil samples the position for the full 600 ms.
    // The server holds the new range back for a second, so no new frame can arrive in that time
    // and the position must stay at the target.
    double lowest = 3.0;
    pumpUntil ([&]
               {
                   lowest = juce::jmin (lowest, video.position());
                   return false; },
               600);
    EXPECT_NEAR (lowest, 3.0, 0.01);
    EXPECT_TRUE (pumpUntil ([this]
                            { return video.position() > 3.1; },
                            loadLimitMs));
}

TEST_F (NativeVideoTest, PlayingFromTheEndNeedsASeekBack)
{
    ASSERT_TRUE (loadAndWait ("/video.mp4"));
    // 3.8 s is near the end of the four-second video, so playback stops by itself soon after.
    video.seek (3.8);
    video.play();

    ASSERT_TRUE (pumpUntil ([this]
                            { return ! video.playing(); },
                            loadLimitMs));
    EXPECT_GE (video.position(), 3.8);

    video.seek (0.0);
    video.play();
    EXPECT_TRUE (video.playing());
    // A position between 0.1 and 2 s shows that playback restarted from the beginning rather than
    // staying at the end.
    EXPECT_TRUE (pumpUntil ([this]
                            { auto at = video.position(); return at > 0.1 && at < 2.0; },
                            loadLimitMs));
}
} // namespace
