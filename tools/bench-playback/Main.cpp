// Playback latency of a PLUS video from the local stand-in service, as the
// user sees it: from the play press (preparing the media source, as the
// section's job does) to the first frame painted in the player window on the
// display, and from a seek to the first frame painted at the new position.
// The decoded frames are timed beside them, to show what painting adds. The
// video engine is prepared first, as opening the PLUS section does before any
// play button can be pressed; that preparation is timed on its own. Prints
// median and worst over several runs; passes or fails nothing.
//
// Usage (on a display of its own): xvfb-run -a kvl-bench-playback
//
// The player window is the program's own. A painted frame is seen from
// outside its code: the video view's painting is routed through a component
// image cache of this benchmark's, which paints the view as usual and notes
// which decoded frame was on it.

#include "platform/Display.h"
#include "platform/MemoryKeychain.h"
#include "platform/VideoPlayer.h"
#include "tests/support/Waiting.h"
#include "tools/bench-support/BenchService.h"
#include "tools/bench-support/BuildType.h"
#include "ui/plus/PlayerContent.h"
#include "ui/plus/PlayerWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace
{
using Clock = std::chrono::steady_clock;

// The 30-second video of the stand-in service, a key frame every two seconds.
const juce::String video = "6b1f3c5e7a9d0b2c4e6f8a02";
const juce::String title = "Drumforge";
constexpr int starts = 7;
constexpr int seeksPerStart = 5;
constexpr int limitMs = 20000;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void report (const char* what, std::vector<double> values, const char* targets)
{
    if (values.empty())
    {
        std::printf ("  %-48s no samples\n", what);
        return;
    }

    std::sort (values.begin(), values.end());
    std::printf ("  %-48s median %7.1f ms, worst %7.1f ms over %zu%s\n", what, values[values.size() / 2], values.back(), values.size(), targets);
}

/** The platform player inside a player's video view. */
kvl::platform::VideoPlayer* engineOf (kvl::plus::PlayerContent& content)
{
    for (auto* child : content.getChildren())
        if (child->getComponentID() == "video")
            return dynamic_cast<kvl::platform::VideoPlayer*> (child->getChildComponent (0));

    return nullptr;
}

/** Paints the video component as it paints itself, and notes the decoded
    frame count and frame time that were current when it did. */
class PaintedFrames : public juce::CachedComponentImage
{
public:
    explicit PaintedFrames (kvl::platform::VideoPlayer& playerToWatch) : player (playerToWatch) {}

    void paint (juce::Graphics& g) override
    {
        const auto frames = player.frameCount();
        const auto time = player.currentFrameTime();
        player.paintEntireComponent (g, false);
        paintedFrames = frames;
        paintedTime = time;
    }

    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    juce::int64 paintedFrames = 0;
    double paintedTime = 0.0;

private:
    kvl::platform::VideoPlayer& player;
};

struct Figures
{
    std::vector<double> firstDecoded, firstPainted, seekDecoded, seekPainted;
};

bool atTarget (double frameTime, double target)
{
    return std::abs (frameTime - target) < 0.25;
}

/** Measures one start and its seeks; false when the player failed. */
bool measure (const juce::String& baseUrl, Figures& figures, juce::Random& random)
{
    const auto pressed = Clock::now();
    auto source = std::make_shared<kvl::plus::MediaSource> (baseUrl, video, true);

    if (const auto prepared = source->prepare(); prepared.failed())
    {
        std::fprintf (stderr, "bench-playback: %s\n", prepared.getErrorMessage().toRawUTF8());
        return false;
    }

    kvl::plus::PlayerWindow window (title, source, true, nullptr);
    auto* content = window.content();
    auto* engine = content != nullptr ? engineOf (*content) : nullptr;

    if (engine == nullptr)
    {
        std::fprintf (stderr, "bench-playback: the player window holds no video view\n");
        return false;
    }

    auto* painted = new PaintedFrames (*engine);
    engine->setCachedComponentImage (painted);
    std::optional<double> decodedAt;

    const auto firstFrame = kvl::test::pumpUntil ([&]
                                                  {
        if (! decodedAt.has_value() && engine->frameCount() > 0)
            decodedAt = millisecondsSince (pressed);

        return painted->paintedFrames > 0 || content->hasFailed(); },
                                                  limitMs);

    if (! firstFrame || content->hasFailed() || ! decodedAt.has_value())
    {
        std::fprintf (stderr, "bench-playback: no first frame (%s)\n", content->statusText().toRawUTF8());
        return false;
    }

    figures.firstPainted.push_back (millisecondsSince (pressed));
    figures.firstDecoded.push_back (*decodedAt);

    // Seeks are taken once the player has the video open.
    if (! kvl::test::pumpUntil ([&]
                                { return content->isReady(); },
                                limitMs))
        return false;

    for (int i = 0; i < seeksPerStart; ++i)
    {
        const auto target = 1.0 + random.nextDouble() * 26.0;
        const auto decodedBefore = engine->frameCount();
        const auto paintedBefore = painted->paintedFrames;
        const auto seeking = Clock::now();
        decodedAt.reset();

        if (! engine->seek (target))
            std::fprintf (stderr, "bench-playback: seek refused\n");

        const auto arrived = kvl::test::pumpUntil ([&]
                                                   {
            if (! decodedAt.has_value() && engine->frameCount() > decodedBefore && atTarget (engine->currentFrameTime(), target))
                decodedAt = millisecondsSince (seeking);

            return painted->paintedFrames > paintedBefore && atTarget (painted->paintedTime, target); },
                                                   limitMs);

        if (! arrived || ! decodedAt.has_value())
        {
            std::fprintf (stderr, "bench-playback: no frame painted at %.2f s after a seek (last painted at %.2f s, %lld frames, position %.2f)\n", target, painted->paintedTime, (long long) engine->frameCount(), engine->position());
            return false;
        }

        figures.seekPainted.push_back (millisecondsSince (seeking));
        figures.seekDecoded.push_back (*decodedAt);
    }

    return true;
}
} // namespace

int main()
{
    kvl::bench::printBuildType();

    // Open, as in the program, until the framework has connected: it names
    // the window manager's protocols the framework looks for.
    const kvl::platform::DisplayConnection display;

    if (! display.isOpen())
    {
        std::fprintf (stderr, "kvl-bench-playback: no display; run it under xvfb-run -a\n");
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const auto state = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("bench-playback-state");
    kvl::bench::BenchService service;

    if (auto started = service.start (state, {}, 120); started.failed())
    {
        std::fprintf (stderr, "bench-playback: %s\n", started.getErrorMessage().toRawUTF8());
        return 1;
    }

    const auto baseUrl = service.baseUrl();
    kvl::platform::ScopedKeychainForTesting keychain { std::make_shared<kvl::platform::MemoryKeychain>() };
    kvl::ApiClient client (baseUrl);

    if (auto signedIn = kvl::bench::BenchService::signInAsDemo (client); signedIn.failed())
    {
        std::fprintf (stderr, "bench-playback: %s\n", signedIn.getErrorMessage().toRawUTF8());
        return 1;
    }

    const auto preparing = Clock::now();
    kvl::platform::VideoPlayer::prepareEngine();
    const auto preparation = millisecondsSince (preparing);

    Figures figures;
    juce::Random random (4711);

    for (int run = 0; run < starts; ++run)
        if (! measure (baseUrl, figures, random))
            return 1;

    std::printf ("PLUS playback in the player window against the stand-in service on loopback (%d starts, %d seeks each):\n", starts, seeksPerStart);
    std::printf ("  %-48s %7.1f ms (on a worker, when the section opens)\n", "preparing the video engine", preparation);
    report ("play press to the first frame painted", figures.firstPainted, " (targets: median 200 ms, worst 400 ms)");
    report ("  (to the first frame decoded)", figures.firstDecoded, "");
    report ("seek to the first frame painted at the target", figures.seekPainted, " (targets: median 80 ms, worst 150 ms)");
    report ("  (to the first frame decoded at the target)", figures.seekDecoded, "");
    return 0;
}
