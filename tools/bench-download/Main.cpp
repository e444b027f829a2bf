// Download throughput: the program's package download (ApiClient::download,
// which saves through savePackageDownload into a partial file) beside the curl command line tool
// fetching the same 1 GiB package from the local stand-in service in the same
// run, with the same durability: the program flushes its file to the disk
// before it reports success, so curl's file is flushed (fsync) after curl ends,
// inside its time. The sides alternate which goes first; min, median and max
// over the rounds are printed. Passes or fails nothing.
//
// Usage: kvl-bench-download [rounds]

#include "service/ApiClient.h"
#include "tools/bench-support/BenchService.h"
#include "tools/bench-support/BuildType.h"
#include "tools/bench-support/LargePackage.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
// This is also the exact size a saved file must have for a run to count as a success.
constexpr juce::int64 packageBytes = 1073741824; // 1 GiB
const juce::String packageName = "Velmira-3.0.18-macOS.pkg";

struct Timing
{
    bool ok = false;
    double seconds = 0.0;
    juce::String error;
};

// For example, 1 GiB in 4 s gives 1024 / 4 = 256 MiB/s; a failed or zero-length timing gives 0.
double mibPerSecond (const Timing& t) { return t.ok && t.seconds > 0.0 ? (double) packageBytes / 1048576.0 / t.seconds : 0.0; }

// This is the peak over the whole life of the process, so it covers every round, not just the last
// one.
long peakResidentKiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Deletes the target before the call, so a leftover file cannot pass the size check, and after it,
// so the next run starts clean; the time covers the whole callable.
template <typename F>
Timing timed (F&& download, const juce::File& target)
{
    target.deleteFile();
    auto start = std::chrono::steady_clock::now();
    Timing timing;
    timing.error = download();
    timing.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    timing.ok = timing.error.isEmpty() && target.getSize() == packageBytes;

    // A call that reports no error but saves the wrong size still fails, with the saved size as
    // its error.
    if (timing.error.isEmpty() && ! timing.ok)
        timing.error = "saved " + juce::String (target.getSize()) + " bytes";

    target.deleteFile();
    return timing;
}

// Returns an empty string on success. --fail turns an HTTP error status into a non-zero exit, and
// --cacert makes curl trust the bench service's authority.
juce::String curlDownload (const juce::String& url, const juce::File& caFile, const juce::File& target)
{
    juce::ChildProcess curl;

    if (! curl.start (juce::StringArray { "curl", "-sS", "--fail", "--cacert", caFile.getFullPathName(), "-o", target.getFullPathName(), url },
                      juce::ChildProcess::wantStdErr))
        return "curl could not be started";

    // Reads the output through to the end before waiting, then waits with no time limit.
    auto output = curl.readAllProcessOutput();
    curl.waitForProcessToFinish (-1);

    if (curl.getExitCode() != 0)
        return "curl failed: " + output.trim();

    // A failed open or a failed fsync both count as a failed run.
    const auto fd = ::open (target.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync (fd) == 0;

    if (fd >= 0)
        ::close (fd);

    return flushed ? juce::String() : "cannot flush curl's file to the disk";
}

struct Summary
{
    double min = 0.0, median = 0.0, max = 0.0;
};

// Takes a copy to sort. For an even count the median is the upper middle value: of four speeds,
// the third is taken. With no values, all three figures are zero.
Summary summarise (std::vector<double> values)
{
    if (values.empty())
        return {};

    std::sort (values.begin(), values.end());
    return { values.front(), values[values.size() / 2], values.back() };
}

void print (const char* name, const Timing& t)
{
    if (t.ok)
        std::printf ("  %-22s %8.3f s  %9.1f MiB/s\n", name, t.seconds, mibPerSecond (t));
    else
        std::printf ("  %-22s failed: %s\n", name, t.error.toRawUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    kvl::bench::printBuildType();
    // A non-numeric argument reads as 0 and is raised to 1; with no argument, 5 rounds are run.
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kvl-bench-download-" + juce::Uuid().toString());
    auto target = work.getChildFile ("downloads/" + packageName);
    // Removes the whole work folder on every return, including the early one when the service
    // fails to start.
    const juce::ScopeGuard cleanUp { [&work]
                                     { work.deleteRecursively(); } };

    // The target's folder is made up front, since timed only deletes and checks the file.
    target.getParentDirectory().createDirectory();
    kvl::bench::BenchService service;

    if (auto started = kvl::bench::startWithLargePackage (service, work, packageName, packageBytes); started.failed())
    {
        std::fprintf (stderr, "bench-download: %s\n", started.getErrorMessage().toRawUTF8());
        return 1;
    }

    const auto baseUrl = service.baseUrl();
    const auto caFile = service.caFile();
    const auto url = service.siteUrl() + "/downloads/" + packageName;
    std::printf ("Package: %s (%lld bytes)\n\n", url.toRawUTF8(), (long long) packageBytes);

    // Speeds in MiB/s, one list per side, holding successful runs only.
    std::vector<double> programSpeeds, curlSpeeds;

    // A fresh client is built inside the timed call on each run, so its setup is timed too;
    // progress reports are ignored.
    const auto runProgram = [&]
    {
        return timed ([&]
                      {
                          kvl::ApiClient client (baseUrl);
                          return client.download (url, target, [] (double) {}).getErrorMessage(); },
                      target);
    };
    const auto runCurl = [&]
    { return timed ([&]
                    { return curlDownload (url, caFile, target); },
                    target); };

    for (int round = 1; round <= rounds; ++round)
    {
        // Odd rounds start with the program, even rounds with curl.
        Timing program, reference;

        if (round % 2 == 1)
        {
            program = runProgram();
            reference = runCurl();
        }
        else
        {
            reference = runCurl();
            program = runProgram();
        }

        std::printf ("Round %d (%s first)\n", round, round % 2 == 1 ? "program" : "curl");
        print ("ApiClient::download", program);
        print ("curl -o + fsync", reference);
        std::printf ("\n");
        std::fflush (stdout);

        // Only successful rounds are summarised, so a summary may cover fewer values than there
        // are rounds, or be all zero.
        if (program.ok)
            programSpeeds.push_back (mibPerSecond (program));

        if (reference.ok)
            curlSpeeds.push_back (mibPerSecond (reference));
    }

    const auto programSummary = summarise (programSpeeds);
    const auto curlSummary = summarise (curlSpeeds);

    std::printf ("MiB/s over %d rounds        min    median       max\n", rounds);
    std::printf ("  ApiClient::download %9.1f %9.1f %9.1f\n", programSummary.min, programSummary.median, programSummary.max);
    std::printf ("  curl -o + fsync     %9.1f %9.1f %9.1f\n", curlSummary.min, curlSummary.median, curlSummary.max);

    // Skipped when curl never succeeded, since the ratio would then divide by zero.
    if (curlSummary.median > 0.0)
        std::printf ("Ratio of medians (program / curl): %.2f\n", programSummary.median / curlSummary.median);

    std::printf ("Peak resident memory of this process: %ld KiB\n", peakResidentKiB());
    return 0;
}
