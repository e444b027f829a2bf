// Peak memory (the resident set's high-water mark, VmHWM) of the program as a
// user runs it, against an empty framework window (kvl-bench-empty-window,
// built from the same framework library):
//   signed in and idle: the program signed in from the keychain (a real Secret
//     Service), its library synced from the stand-in service, then left alone,
//     beside the empty window left alone as long;
//   while a PLUS video plays: the same program once a PLUS video has played a
//     while in its player window, beside the empty window plus a bare GStreamer
//     playbin (gst-launch-1.0) playing the same file for as long.
// Each run measures every side once; min, median and max over the runs and the
// ratios of the medians are printed. Passes or fails nothing.
//
// Usage: tests/keychain/run-with-keyring.sh xvfb-run -a kvl-bench-memory [runs]
//
// The video is started as a user starts it, by clicks (xdotool) on the PLUS
// tab and on the play button of the 30-second video's card, at their places
// in the 1160 x 800 window, repeated until the player window opens (the play
// buttons wait while a start-up job runs).

#include "service/ApiClient.h"
#include "tools/bench-support/BenchMac.h"
#include "tools/bench-support/BenchService.h"
#include "tools/bench-support/BuildType.h"
#include "tools/bench-support/ChildProgram.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace
{
using kvl::bench::ChildProgram;
using kvl::bench::Environment;

constexpr int idleMs = 10000;
constexpr int playingMs = 10000;
const juce::String videoId = "6b1f3c5e7a9d0b2c4e6f8a02";
const juce::String videoTitle = juce::String::fromUTF8 ("Drumforge: patrones de bater\xc3\xad"
                                                        "a");

/** xdotool's answer; empty when it failed. */
juce::String xdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess tool;
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);

    if (! tool.start (command, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = tool.readAllProcessOutput();
    return tool.waitForProcessToFinish (5000) && tool.getExitCode() == 0 ? output.trim() : juce::String();
}

/** The first visible window whose whole title is `title`, waiting up to timeoutMs. */
juce::String findWindow (const juce::String& title, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 100)
    {
        if (const auto found = xdotool ({ "search", "--onlyvisible", "--name", "^" + title + "$" }); found.isNotEmpty())
            return juce::StringArray::fromLines (found)[0];

        juce::Thread::sleep (100);
    }

    return {};
}

void clickAt (const juce::String& window, int x, int y)
{
    xdotool ({ "mousemove", "--window", window, juce::String (x), juce::String (y) });
    juce::Thread::sleep (200);
    xdotool ({ "click", "1" });
}

struct Figures
{
    std::vector<double> emptyIdle, programIdle, programPlaying, playbin;
};

std::optional<double> mebibytes (const ChildProgram& program)
{
    if (const auto kib = program.peakResidentKiB())
        return *kib / 1024.0;

    return std::nullopt;
}

bool fail (const char* what)
{
    std::fprintf (stderr, "kvl-bench-memory: %s\n", what);
    return false;
}

/** One run of every side; false when one of them could not be measured. */
bool measure (const Environment& environment, const juce::File& videoFile, Figures& figures)
{
    {
        const ChildProgram empty ({ KVL_EMPTY_WINDOW_PATH }, environment);

        if (findWindow ("Empty window", 20000).isEmpty())
            return fail ("the empty window did not appear");

        juce::Thread::sleep (idleMs);
        const auto peak = mebibytes (empty);

        if (! peak.has_value())
            return fail ("the empty window ended");

        figures.emptyIdle.push_back (*peak);
    }

    {
        const ChildProgram program ({ KVL_PROGRAM_PATH }, environment);
        const auto window = findWindow ("KVL Software Center", 20000);

        if (window.isEmpty())
            return fail ("the program's window did not appear");

        juce::Thread::sleep (idleMs);
        const auto idle = mebibytes (program);

        if (! idle.has_value())
            return fail ("the program ended while idle");

        figures.programIdle.push_back (*idle);

        // The PLUS tab, then the second card's play button, pressed again
        // until the player opens.
        clickAt (window, 113, 360);
        juce::String player;

        for (int attempt = 0; attempt < 15 && player.isEmpty() && program.running(); ++attempt)
        {
            juce::Thread::sleep (1000);
            clickAt (window, 1011, 656);
            player = findWindow (videoTitle, 1000);
        }

        if (player.isEmpty())
            return fail ("no player window opened");

        juce::Thread::sleep (playingMs);
        const auto playing = mebibytes (program);

        if (! playing.has_value())
            return fail ("the program ended while playing");

        figures.programPlaying.push_back (*playing);
    }

    const ChildProgram playbin ({ "gst-launch-1.0", "-q", "playbin", "uri=" + juce::URL (videoFile).toString (false).toStdString() }, environment);
    juce::Thread::sleep (playingMs);
    const auto played = mebibytes (playbin);

    if (! played.has_value())
        return fail ("gst-launch-1.0 ended before the video did");

    figures.playbin.push_back (*played);
    return true;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void report (const char* what, const std::vector<double>& values)
{
    const auto [low, high] = std::minmax_element (values.begin(), values.end());
    std::printf ("  %-44s min %7.1f MiB, median %7.1f MiB, max %7.1f MiB\n", what, *low, median (values), *high);
}
} // namespace

int main (int argc, char** argv)
{
    kvl::bench::printBuildType();
    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3;

    if (std::getenv ("DISPLAY") == nullptr || std::getenv ("DBUS_SESSION_BUS_ADDRESS") == nullptr)
    {
        std::fprintf (stderr, "kvl-bench-memory: needs a display and a keyring: "
                              "tests/keychain/run-with-keyring.sh xvfb-run -a kvl-bench-memory\n");
        return 1;
    }

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kvl-bench-memory-" + juce::Uuid().toString());
    const juce::ScopeGuard cleanUp { [&home]
                                     { home.deleteRecursively(); } };
    home.createDirectory();
    ::setenv ("KVL_PLATFORM_ROOT", home.getChildFile ("mac").getFullPathName().toRawUTF8(), 1);
    kvl::bench::installPlugIns();

    kvl::bench::BenchService service;

    if (auto started = service.start (home.getChildFile ("service"), {}, 120); started.failed())
    {
        std::fprintf (stderr, "kvl-bench-memory: %s\n", started.getErrorMessage().toRawUTF8());
        return 1;
    }

    // The session the program finds in the keychain.
    kvl::ApiClient client (service.baseUrl());

    if (auto signedIn = kvl::bench::BenchService::signInAsDemo (client); signedIn.failed())
    {
        std::fprintf (stderr, "kvl-bench-memory: %s\n", signedIn.getErrorMessage().toRawUTF8());
        return 1;
    }

    Environment environment;
    environment.set ("HOME", home.getFullPathName().toStdString())
        .set ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toStdString())
        .set ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toStdString())
        .set ("KVL_CENTER_API_URL", service.baseUrl().toStdString())
        .set ("SSL_CERT_FILE", service.caFile().getFullPathName().toStdString())
        .set ("XDG_CACHE_HOME", home.getChildFile ("cache").getFullPathName().toStdString())
        .set ("LANG", "es_ES.UTF-8");

    // GStreamer's plug-in registry is made once, in this home, before the
    // first figure: the making would count as the first side's memory.
    {
        const ChildProgram inspect ({ "gst-inspect-1.0", "playbin" }, environment);

        while (inspect.running())
            juce::Thread::sleep (100);
    }

    const auto videoFile = juce::File (KVL_STANDIN_PLUS_MEDIA_DIR).getChildFile (videoId + ".mp4");
    Figures figures;

    for (int run = 0; run < runs; ++run)
    {
        if (! measure (environment, videoFile, figures))
            return 1;

        std::printf ("Run %d: empty window %.1f MiB, program idle %.1f MiB, playing %.1f MiB, playbin %.1f MiB\n",
                     run + 1,
                     figures.emptyIdle.back(),
                     figures.programIdle.back(),
                     figures.programPlaying.back(),
                     figures.playbin.back());
        std::fflush (stdout);
    }

    std::printf ("\nPeak resident memory over %d runs (idle and playing %d s each):\n", runs, idleMs / 1000);
    report ("empty window, idle", figures.emptyIdle);
    report ("program signed in, idle", figures.programIdle);
    report ("program playing a PLUS video", figures.programPlaying);
    report ("bare playbin playing the same file", figures.playbin);

    const auto empty = median (figures.emptyIdle);
    std::printf ("  %-44s %.2f (goal 1.5)\n", "idle: program / empty window", median (figures.programIdle) / empty);
    std::printf ("  %-44s %.2f (goal 1.15)\n", "playing: program / (empty window + playbin)", median (figures.programPlaying) / (empty + median (figures.playbin)));
    std::printf ("  %-44s %.2f\n", "playing: program / empty window", median (figures.programPlaying) / empty);
    return 0;
}
