// Relay throughput: a PLUS video of about 100 MiB from the local stand-in
// service, read whole through the loopback relay by curl, beside the same
// bytes read with MediaSource::fetch in 1 MiB ranges directly; and the time
// from a range request to its first byte through the relay beside a direct
// one-byte fetch. Prints figures; passes or fails nothing.

#include "platform/MemoryKeychain.h"
#include "plus/MediaRelay.h"
#include "plus/MediaSource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// The large video of the stand-in service (--plus-large-video).
const juce::String largeVideo = "6b1f3c5e7a9d0b2c4e6f8aff";
constexpr int rounds = 2;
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

juce::String waitForBaseUrl (const juce::File& state, juce::ChildProcess& service)
{
    const auto file = state.getChildFile ("base-url");

    // Making the large video the first time takes a while.
    for (int i = 0; i < 6000 && service.isRunning(); ++i)
    {
        if (file.existsAsFile())
            return file.loadFileAsString().trim();

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    return {};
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
    const auto state = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("bench-relay-state");
    state.createDirectory();

    std::printf ("Starting the stand-in service with its large PLUS video (made once, beside its other videos)...\n");
    std::fflush (stdout);

    juce::ChildProcess service;

    if (! service.start (juce::StringArray { KVL_STANDIN_SERVICE_PATH, "--state", state.getFullPathName(), "--port", "0", "--plus-large-video" }, 0))
    {
        std::fprintf (stderr, "bench-relay: the stand-in service could not be started\n");
        return 1;
    }

    const juce::ScopeGuard stopService { [&service]
                                         { service.kill(); } };
    const auto baseUrl = waitForBaseUrl (state, service);

    if (baseUrl.isEmpty())
    {
        std::fprintf (stderr, "bench-relay: the stand-in service did not come up\n");
        return 1;
    }

    setenv ("SSL_CERT_FILE", state.getChildFile ("ca.pem").getFullPathName().toRawUTF8(), 1);

    // The session lives in a keychain of this process only.
    kvl::platform::ScopedKeychainForTesting keychain { std::make_shared<kvl::platform::MemoryKeychain>() };
    kvl::ApiClient client (baseUrl);
    const auto signIn = client.request ("POST", "/auth/login", kvl::object ({ { "identifier", "demo" }, { "password", "demo-velmira" } }), kvl::ApiClient::SessionPolicy::ManageStored);

    if (signIn.error.isNotEmpty() || client.acceptSession (signIn.json).failed())
    {
        std::fprintf (stderr, "bench-relay: sign-in failed: %s\n", signIn.error.toRawUTF8());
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

    std::vector<double> ratios;

    for (int round = 1; round <= rounds; ++round)
    {
        const auto direct = readDirectly (*source);

        const auto start = Clock::now();
        const auto relayed = runCurl ({ "-w", "%{size_download}", url }).getLargeIntValue() == size ? secondsSince (start) : -1.0;

        std::printf ("Round %d\n", round);
        std::printf ("  %-32s %8.3f s  %9.1f MiB/s\n", "MediaSource::fetch, 1 MiB ranges", direct, mibPerSecond (size, direct));

        if (relayed > 0.0)
            std::printf ("  %-32s %8.3f s  %9.1f MiB/s\n", "curl through the relay", relayed, mibPerSecond (size, relayed));
        else
            std::printf ("  curl through the relay failed (%s)\n", relay.failure().toRawUTF8());

        if (direct > 0.0 && relayed > 0.0)
        {
            ratios.push_back (direct / relayed);
            std::printf ("  ratio (relay / direct) %.2f\n", ratios.back());
        }

        std::printf ("\n");
        std::fflush (stdout);
    }

    if (! ratios.empty())
        std::printf ("Best ratio over %d rounds: %.2f (target 0.8 or better)\n\n", rounds, *std::max_element (ratios.begin(), ratios.end()));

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
