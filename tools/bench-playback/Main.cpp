// Playback latency of a PLUS video from the local stand-in service: from the
// play press (preparing the media source, as the section's job does) to the
// first decoded frame of the player, and from a seek to the first frame at
// the new position. The video engine is prepared first, as opening the PLUS
// section does before any play button can be pressed; that preparation is
// timed on its own. Prints median and worst over several runs; passes or
// fails nothing.

#include "platform/MemoryKeychain.h"
#include "platform/VideoPlayer.h"
#include "tests/support/Waiting.h"
#include "tools/bench-support/BenchService.h"
#include "tools/bench-support/BuildType.h"
#include "ui/plus/PlayerContent.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
using Clock = std::chrono::steady_clock;

// The 30-second video of the stand-in service, a key frame every two seconds.
const juce::String video = "6b1f3c5e7a9d0b2c4e6f8a02";
constexpr int starts = 7;
constexpr int seeksPerStart = 5;
constexpr int limitMs = 20000;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void report (const char* what, std::vector<double> values, double target)
{
    if (values.empty())
    {
        std::printf ("  %-44s no samples\n", what);
        return;
    }

    std::sort (values.begin(), values.end());
    std::printf ("  %-44s median %7.1f ms, worst %7.1f ms over %zu (target %.0f ms)\n", what, values[values.size() / 2], values.back(), values.size(), target);
}

/** The platform player inside a player's video view. */
kvl::platform::VideoPlayer* engineOf (kvl::plus::PlayerContent& content)
{
    for (auto* child : content.getChildren())
        if (child->getComponentID() == "video")
            return dynamic_cast<kvl::platform::VideoPlayer*> (child->getChildComponent (0));

    return nullptr;
}

/** Measures one start and its seeks; false when the player failed. */
bool measure (const juce::String& baseUrl, std::vector<double>& firstFrames, std::vector<double>& seeks, juce::Random& random)
{
    const auto pressed = Clock::now();
    auto source = std::make_shared<kvl::plus::MediaSource> (baseUrl, video, true);

    if (const auto prepared = source->prepare(); prepared.failed())
    {
        std::fprintf (stderr, "bench-playback: %s\n", prepared.getErrorMessage().toRawUTF8());
        return false;
    }

    kvl::plus::PlayerContent content (source, true);
    content.setSize (1000, 680);
    auto* engine = engineOf (content);
    content.start();

    if (engine == nullptr || ! kvl::test::pumpUntil ([&]
                                                     { return engine->frameCount() > 0 || content.hasFailed(); },
                                                     limitMs)
        || content.hasFailed())
    {
        std::fprintf (stderr, "bench-playback: no first frame (%s)\n", content.statusText().toRawUTF8());
        return false;
    }

    firstFrames.push_back (millisecondsSince (pressed));

    // Seeks are taken once the player has the video open.
    if (! kvl::test::pumpUntil ([&]
                                { return content.isReady(); },
                                limitMs))
        return false;

    for (int i = 0; i < seeksPerStart; ++i)
    {
        const auto target = 1.0 + random.nextDouble() * 26.0;
        const auto before = engine->frameCount();
        const auto seeking = Clock::now();
        if (! engine->seek (target))
            std::fprintf (stderr, "bench-playback: seek refused\n");

        if (! kvl::test::pumpUntil ([&]
                                    { return engine->frameCount() > before && std::abs (engine->currentFrameTime() - target) < 0.25; },
                                    limitMs))
        {
            std::fprintf (stderr, "bench-playback: no frame at %.2f s after a seek (last frame at %.2f s, %lld frames, position %.2f)\n", target, engine->currentFrameTime(), (long long) engine->frameCount(), engine->position());
            return false;
        }

        seeks.push_back (millisecondsSince (seeking));
    }

    return true;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    kvl::bench::printBuildType();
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

    std::vector<double> firstFrames, seeks;
    juce::Random random (4711);

    for (int run = 0; run < starts; ++run)
        if (! measure (baseUrl, firstFrames, seeks, random))
            return 1;

    std::printf ("PLUS playback against the stand-in service on loopback (%d starts, %d seeks each):\n", starts, seeksPerStart);
    std::printf ("  %-44s %7.1f ms (on a worker, when the section opens)\n", "preparing the video engine", preparation);
    report ("play press to the first decoded frame", firstFrames, 500.0);
    report ("seek to the first frame at the new position", seeks, 150.0);
    return 0;
}
