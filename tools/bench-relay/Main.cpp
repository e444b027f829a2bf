// Relay throughput: a PLUS video of about 100 MiB from the local stand-in
// service, read whole through the loopback relay by curl, beside the same
// bytes read with MediaSource::fetch in 1 MiB ranges directly; and the time
// from a range request to its first byte through the relay beside a direct
// fetch of the same range. The two sides alternate which runs first; the
// ratio of their medians is the figure. Prints figures; passes or fails
// nothing.

#include "platform/MemoryKeychain.h"
#include "plus/MediaRelay.h"
#include "plus/MediaSource.h"
#include "tools/bench-support/BenchService.h"
#include "tools/bench-support/BuildType.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
using Clock = std::chrono::steady_clock;

// The large video of the stand-in service (--plus-large-video).
const juce::String largeVideo = "6b1f3c5e7a9d0b2c4e6f8aff";
constexpr int rounds = 5;
constexpr int firstByteSamples = 15;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

/** Runs curl against the relay; its output (the -w text), or empty on failure. */
juce::String runCurl (const juce::StringArray& arguments)
{
    juce::StringArray command { "curl", "-sS", "--fail", "-o", "/dev/null" };
    command.addArray (arguments);

    juce::ChildProcess curl;

    if (! curl.start (command, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = curl.readAllProcessOutput();
    curl.waitForProcessToFinish (-1);
    return curl.getExitCode() == 0 ? output.trim() : juce::String();
}

/** Every byte of the video in 1 MiB fetches; the seconds taken, or -1. */
double readDirectly (kvl::plus::MediaSource& source)
{
    const auto size = source.knownSize();
    const auto start = Clock::now();

    for (juce::int64 first = 0; first < size; first += kvl::plus::largestMediaRead)
    {
        const auto last = std::min (first + kvl::plus::largestMediaRead, size) - 1;
        const auto chunk = source.fetch (first, last);

        if (chunk.error.isNotEmpty() || (juce::int64) chunk.bytes.size() != last - first + 1)
        {
            std::fprintf (stderr, "bench-relay: fetch %lld-%lld failed: %s\n", (long long) first, (long long) last, chunk.error.toRawUTF8());
            return -1.0;
        }
    }

    return secondsSince (start);
}

double mibPerSecond (juce::int64 bytes, double seconds)
{
    return seconds > 0.0 ? (double) bytes / 1048576.0 / seconds : 0.0;
}
} // namespace

int main()
{
    kvl::bench::printBuildType();
    const auto state = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("bench-relay-state");

    std::printf ("Starting the stand-in service with its large PLUS video (made once, beside its other videos)...\n");
    std::fflush (stdout);

    kvl::bench::BenchService service;

    if (auto started = service.start (state, { "--plus-large-video" }, 600); started.failed())
    {
        std::fprintf (stderr, "bench-relay: %s\n", started.getErrorMessage().toRawUTF8());
        return 1;
    }

    const auto baseUrl = service.baseUrl();

    // The session lives in a keychain of this process only.
    kvl::platform::ScopedKeychainForTesting keychain { std::make_shared<kvl::platform::MemoryKeychain>() };
    kvl::ApiClient client (baseUrl);

    if (auto signedIn = kvl::bench::BenchService::signInAsDemo (client); signedIn.failed())
    {
        std::fprintf (stderr, "bench-relay: %s\n", signedIn.getErrorMessage().toRawUTF8());
        return 1;
    }

    auto source = std::make_shared<kvl::plus::MediaSource> (baseUrl, largeVideo, true);

    if (auto prepared = source->prepare(); prepared.failed())
    {
        std::fprintf (stderr, "bench-relay: %s\n", prepared.getErrorMessage().toRawUTF8());
        return 1;
    }

    kvl::plus::MediaRelay relay (source->knownSize(), [source] (juce::int64 first, juce::int64 last)
                                 { return source->fetch (first, last); });

    if (auto started = relay.start(); started.failed())
    {
        std::fprintf (stderr, "bench-relay: %s\n", started.getErrorMessage().toRawUTF8());
        return 1;
    }

    const auto size = source->knownSize();
    const auto url = relay.localURL().toString (false);
    std::printf ("Video: %lld bytes (%.1f MiB)\n\n", (long long) size, (double) size / 1048576.0);

    std::vector<double> directTimes, relayTimes;

    for (int round = 1; round <= rounds; ++round)
    {
        const auto readThroughRelay = [&]
        {
            const auto start = Clock::now();
            return runCurl ({ "-w", "%{size_download}", url }).getLargeIntValue() == size ? secondsSince (start) : -1.0;
        };

        // Whichever side runs second finds the service warmer; taking turns
        // keeps that from favouring one of them.
        const bool directFirst = round % 2 == 1;
        const auto first = directFirst ? readDirectly (*source) : readThroughRelay();
        const auto second = directFirst ? readThroughRelay() : readDirectly (*source);
        const auto direct = directFirst ? first : second;
        const auto relayed = directFirst ? second : first;

        std::printf ("Round %d (%s first)\n", round, directFirst ? "direct" : "relay");
        std::printf ("  %-32s %8.3f s  %9.1f MiB/s\n", "MediaSource::fetch, 1 MiB ranges", direct, mibPerSecond (size, direct));

        if (relayed > 0.0)
            std::printf ("  %-32s %8.3f s  %9.1f MiB/s\n", "curl through the relay", relayed, mibPerSecond (size, relayed));
        else
            std::printf ("  curl through the relay failed (%s)\n", relay.failure().toRawUTF8());

        std::printf ("\n");
        std::fflush (stdout);

        if (direct <= 0.0 || relayed <= 0.0)
            return 1;

        directTimes.push_back (direct);
        relayTimes.push_back (relayed);
    }

    const auto printSpread = [size] (const char* name, std::vector<double> times)
    {
        std::sort (times.begin(), times.end());
        std::printf ("  %-32s %9.1f %9.1f %9.1f\n", name, mibPerSecond (size, times.back()), mibPerSecond (size, median (times)), mibPerSecond (size, times.front()));
    };

    std::printf ("MiB/s over %d rounds                 min    median       max\n", rounds);
    printSpread ("MediaSource::fetch, 1 MiB ranges", directTimes);
    printSpread ("curl through the relay", relayTimes);
    std::printf ("Ratio of medians (relay / direct): %.2f (target 0.8 or better)\n\n", median (directTimes) / median (relayTimes));

    // First bytes: ranges spread over the video, as a player asks when seeking.
    std::vector<double> relayed, direct;
    juce::Random random (4711);

    for (int i = 0; i < firstByteSamples; ++i)
    {
        const auto offset = random.nextInt64() % size;
        const auto at = offset < 0 ? offset + size : offset;
        const auto last = std::min (at + kvl::plus::largestMediaRead, size) - 1;
        const auto timing = runCurl ({ "-w", "%{time_starttransfer}", "-r", juce::String (at) + "-" + juce::String (last), url });

        if (timing.isNotEmpty())
            relayed.push_back (timing.getDoubleValue() * 1000.0);

        const auto start = Clock::now();

        if (source->fetch (at, last).error.isEmpty())
            direct.push_back (secondsSince (start) * 1000.0);
    }

    // The relay fetches a range's first piece (up to 1 MiB) before it answers.
    std::printf ("Time to the first byte of a range of up to 1 MiB at a random offset (median of %d):\n", firstByteSamples);
    std::printf ("  %-40s %8.1f ms (%zu answered)\n", "through the relay (curl)", median (relayed), relayed.size());
    std::printf ("  %-40s %8.1f ms\n", "MediaSource::fetch of the same range", median (direct));
    return 0;
}
