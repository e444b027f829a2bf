// Resumed downloads: a 1 GiB package from the local stand-in service, once
// without interruption and once with the connection dropped at five random
// points (the service's drop_after fault), each drop followed at once by an
// attempt that continues the partial, as the program's download retries after
// an attempt that made progress. Prints the bytes the service sent for the
// interrupted run divided by the package size (goal 1.02 at most), its time
// divided by the uninterrupted run's in the same round (goal 1.3 at most), and
// the time from pause() or cancel() on a download's control until the download
// returns, while bytes flow and while the server is silent (goal 100 ms at
// most). Prints figures; passes or fails nothing.
//
// Usage: kvl-bench-resume [rounds] [stop trials]

#include "install/ResumableDownload.h"
#include "platform/HttpStream.h"
#include "platform/JsonText.h"
#include "tools/bench-support/BenchService.h"
#include "tools/bench-support/BuildType.h"
#include "tools/bench-support/LargePackage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// The package is exactly 1 GiB, and complete() requires a file of this size; the byte ratio also
// divides by it, so a run that sends nothing twice gives 1.0.
constexpr juce::int64 packageBytes = 1073741824; // 1 GiB
// Five cuts mean six attempts per interrupted run: five that are dropped and one that finishes.
constexpr int drops = 5;
const juce::String packageName = "Velmira-3.0.18-macOS.pkg";
const juce::String scopeName = "bench-resume";
// Request logs and faults are matched against this path, so it has to be the same string as the
// one appended to the request URL.
const juce::String packagePath = "/downloads/" + packageName;

double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

/** The service's control endpoint: a JSON answer, void when it failed. */
juce::var control (const juce::String& siteUrl, const juce::String& method, const juce::String& path, const juce::var& body = {})
{
    // Every control call carries the JSON content type, including the GET on the request log,
    // which has no body.
    kvl::platform::HttpRequest request;
    request.method = method;
    request.url = siteUrl + path;
    request.headers = "Content-Type: application/json\r\n";

    if (! body.isVoid())
    {
        const auto text = kvl::platform::jsonText (body, 0);
        request.body = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    kvl::platform::HttpStream stream (request);

    // A failed connection or any status other than 200 gives a void var; getArray() then returns
    // null at the request log, so bytesSent stays 0.
    if (! stream.connect() || stream.getStatusCode() != 200)
        return {};

    juce::MemoryOutputStream answer;
    // The answer is read up to 1 << 20 = 1048576 bytes before it is parsed.
    answer.writeFromInputStream (stream, 1 << 20);
    return juce::JSON::parse (answer.toString());
}

// Holds the service's addresses and one download request, which all three measurements share; each
// measurement calls reset() first so that nothing left by the previous one carries over.
class Bench
{
public:
    Bench (const kvl::bench::BenchService& service, const juce::File& target)
        : site (service.siteUrl()),
          base (service.baseUrl()),
          downloads (target)
    {
        // Going through /__scope/ lets the service count the requests and apply faults under
        // scopeName, the same scope that reset, fault and the request log name.
        request.url = site + "/__scope/" + scopeName + packagePath;
        request.target = target;
        request.identity = { "tavrin-velmira", "3.0.18" };
    }

    // Clears the scope on the service and deletes the finished file and both partial files; a
    // leftover .part would make the next download resume instead of starting from zero.
    void reset()
    {
        control (site, "POST", "/__control/reset", kvl::object ({ { "scope", scopeName } }));
        downloads.deleteFile();
        downloads.getSiblingFile (packageName + ".part").deleteFile();
        downloads.getSiblingFile (packageName + ".part.json").deleteFile();
    }

    /** Seconds, or a negative value when the download failed. */
    double uninterrupted()
    {
        reset();
        kvl::ApiClient client (base);
        const auto start = Clock::now();
        // The default DownloadControl is never stopped, so only completion or a failure ends this
        // call.
        const auto outcome = kvl::downloadPackage (client, request, kvl::DownloadControl(), {});
        return complete (outcome) ? secondsSince (start) : -1.0;
    }

    // seconds stays -1 and bytesSent 0 whenever any attempt fails, which main counts as a failed
    // round.
    struct Interrupted
    {
        double seconds = -1.0;
        juce::int64 bytesSent = 0;
    };

    Interrupted interrupted (std::mt19937_64& random)
    {
        reset();
        // Cuts are drawn from 1 to packageBytes - 1, so no cut falls at the start or at the end of
        // the package.
        std::uniform_int_distribution<juce::int64> anywhere (1, packageBytes - 1);
        std::vector<juce::int64> cuts;

        while ((int) cuts.size() < drops)
            if (const auto cut = anywhere (random); std::find (cuts.begin(), cuts.end(), cut) == cuts.end())
                cuts.push_back (cut);

        // Sorting puts every cut past the bytes already held, so each fault can be given relative
        // to held.
        std::sort (cuts.begin(), cuts.end());

        kvl::ApiClient client (base);
        const kvl::DownloadControl unstopped;
        const auto start = Clock::now();
        juce::int64 held = 0;

        // Each attempt's answer is cut at the next point; the attempt after
        // a drop continues the partial at once.
        for (const auto cut : cuts)
        {
            // Each fault counts from the partial's current end, and times 1 makes it hit only the
            // next request. Example: cuts at 100 and 300 with 100 held after the first drop, so
            // the second fault drops the answer after 300 - 100 = 200 bytes.
            control (site, "POST", "/__control/fault", kvl::object ({ { "scope", scopeName }, { "path", packagePath }, { "fault", "drop_after" }, { "bytes", cut - held }, { "times", 1 } }));
            const auto dropped = client.download (request, &unstopped, {});

            // A drop has to end as retryable; any other end means the resume path was not
            // exercised, and the round is failed.
            if (dropped.end != kvl::DownloadEnd::retryable)
                return {};

            held += dropped.received;
        }

        // No fault is armed now, so this attempt continues the partial to the end.
        const auto last = client.download (request, &unstopped, {});

        Interrupted result;

        if (! complete (last))
            return result;

        // The time is taken before the request log is read, so reading the log is not counted.
        result.seconds = secondsSince (start);

        const auto seen = control (site, "GET", "/__control/requests?scope=" + scopeName);

        // bytes_sent is summed over every request for the package, all six attempts included;
        // anything above packageBytes is data sent twice.
        if (const auto* entries = seen.getArray())
            for (const auto& entry : *entries)
                if (entry["path"].toString() == packagePath)
                    result.bytesSent += (juce::int64) entry["bytes_sent"];

        return result;
    }

    /** Milliseconds from the stop until the download returned. */
    double stopLatency (bool cancel, bool silentServer)
    {
        reset();

        // The service sends 64 MiB and then nothing more, so the stop lands while the download
        // waits on a silent connection.
        if (silentServer)
            control (site, "POST", "/__control/fault", kvl::object ({ { "scope", scopeName }, { "path", packagePath }, { "fault", "stall_after" }, { "bytes", 64 * 1024 * 1024 }, { "times", 1 } }));

        kvl::ApiClient client (base);
        kvl::DownloadControl stop;
        // The download runs on its own thread so that this thread can stop it. client and stop are
        // captured by reference and outlive the task, because get() waits for it.
        auto running = std::async (std::launch::async, [&]
                                   { return kvl::downloadPackage (client, request, stop, {}); });

        // Long enough for the silent server's bytes to have gone through.
        std::this_thread::sleep_for (std::chrono::milliseconds (silentServer ? 1500 : 400));

        const auto asked = Clock::now();
        cancel ? stop.cancel() : stop.pause();
        const auto outcome = running.get();
        const auto ms = secondsSince (asked) * 1000.0;

        // A trial counts only when the end matches the call, cancelled for cancel() and stopped
        // for pause(); -1 makes main drop it.
        return outcome.end == (cancel ? kvl::DownloadEnd::cancelled : kvl::DownloadEnd::stopped) ? ms : -1.0;
    }

private:
    bool complete (const kvl::DownloadOutcome& outcome) const
    {
        // Completion alone is not enough: the file on disk must also hold exactly packageBytes.
        if (outcome.end == kvl::DownloadEnd::completed && downloads.getSize() == packageBytes)
            return true;

        std::fprintf (stderr, "bench-resume: download failed: %s\n", outcome.error.toRawUTF8());
        return false;
    }

    juce::String site, base;
    juce::File downloads;
    kvl::PackageDownloadRequest request;
};

struct Summary
{
    double median = 0.0, worst = 0.0;
};

// Works on a sorted copy. The median is the upper middle for an even count (of 4 values, index 2),
// and an empty list gives zeros.
Summary summarise (std::vector<double> values)
{
    if (values.empty())
        return {};

    std::sort (values.begin(), values.end());
    return { values[values.size() / 2], values.back() };
}
} // namespace

int main (int argc, char** argv)
{
    kvl::bench::printBuildType();
    // A count that atoi reads as 0 or less, including text that is not a number, is raised to 1.
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3;
    const int stopTrials = argc > 2 ? std::max (1, std::atoi (argv[2])) : 10;

    // A fresh, uniquely named directory per invocation; the guard deletes it on every return from
    // main, the early ones included.
    auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kvl-bench-resume-" + juce::Uuid().toString());
    const juce::ScopeGuard cleanUp { [&work]
                                     { work.deleteRecursively(); } };
    const auto target = work.getChildFile ("downloads/" + packageName);
    target.getParentDirectory().createDirectory();
    kvl::bench::BenchService service;

    if (auto started = kvl::bench::startWithLargePackage (service, work, packageName, packageBytes, { "--test-faults" }); started.failed())
    {
        std::fprintf (stderr, "bench-resume: %s\n", started.getErrorMessage().toRawUTF8());
        return 1;
    }

    Bench bench (service, target);
    // Seeded from random_device, so the cut points differ from one invocation to the next.
    std::mt19937_64 random (std::random_device {}());
    std::vector<double> timeRatios, byteRatios;

    std::printf ("\n%d rounds, the connection dropped %d times at random points in the interrupted run\n", rounds, drops);

    for (int round = 1; round <= rounds; ++round)
    {
        const auto plain = bench.uninterrupted();
        const auto dropped = bench.interrupted (random);

        // A failed round adds no ratios, so the summaries cover only the rounds that succeeded.
        if (plain <= 0.0 || dropped.seconds <= 0.0)
        {
            std::printf ("Round %d: failed\n", round);
            continue;
        }

        // Both runs come from the same round. Example: 8 s uninterrupted and 9.6 s interrupted
        // give 1.2.
        const auto timeRatio = dropped.seconds / plain;
        const auto byteRatio = (double) dropped.bytesSent / (double) packageBytes;
        timeRatios.push_back (timeRatio);
        byteRatios.push_back (byteRatio);
        std::printf ("Round %d: uninterrupted %.3f s, interrupted %.3f s (x%.3f), bytes sent %lld (x%.5f of the package)\n",
                     round,
                     plain,
                     dropped.seconds,
                     timeRatio,
                     (long long) dropped.bytesSent,
                     byteRatio);
        std::fflush (stdout);
    }

    const auto time = summarise (timeRatios);
    const auto bytes = summarise (byteRatios);
    std::printf ("\nbytes received / package size: median %.5f, worst %.5f (goal <= 1.02)\n", bytes.median, bytes.worst);
    std::printf ("time / uninterrupted time:     median %.3f, worst %.3f (goal <= 1.3)\n", time.median, time.worst);

    std::printf ("\nStop latency over %d trials each, from the call until the download returned (goal <= 100 ms):\n", stopTrials);

    // Four combinations, each run stopTrials times: pause, then cancel, first while bytes flow and
    // then with the server silent.
    for (const auto silent : { false, true })
    {
        for (const auto cancel : { false, true })
        {
            std::vector<double> latencies;

            // Trials that returned a negative value are left out, and the line printed below
            // reports how many worked.
            for (int trial = 0; trial < stopTrials; ++trial)
                if (const auto ms = bench.stopLatency (cancel, silent); ms >= 0.0)
                    latencies.push_back (ms);

            const auto latency = summarise (latencies);
            std::printf ("  %-6s while %-22s median %6.1f ms, worst %6.1f ms (%zu of %d worked)\n",
                         cancel ? "cancel" : "pause",
                         silent ? "the server is silent" : "bytes flow",
                         latency.median,
                         latency.worst,
                         latencies.size(),
                         stopTrials);
            std::fflush (stdout);
        }
    }

    return 0;
}
