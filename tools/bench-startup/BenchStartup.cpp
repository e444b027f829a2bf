// Start-up time: from launching the program until its window is mapped on the
// display, beside an empty framework window (kvl-bench-empty-window, built
// from the same framework library) measured the same way. The two alternate
// which goes first; each side's median and their ratio are printed. Passes or
// fails nothing.
//
// Usage (on a display of its own): xvfb-run -a kvl-bench-startup [runs]
//
// The framework may map a window, take it down and map its replacement while
// it sets up the native title bar, so the time counted is that of the last
// map of a top-level window before the display stays quiet for half a second.
// The program runs against a fresh emulated Mac of its own, prepared once by a
// warm-up start, with no service to reach and no keyring.

#include "tools/bench-support/BuildType.h"
#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto quietPeriod = std::chrono::milliseconds (500);
constexpr auto giveUpAfter = std::chrono::seconds (30);

pid_t launch (const char* path)
{
    pid_t pid = -1;
    char* const arguments[] = { const_cast<char*> (path), nullptr };
    return ::posix_spawn (&pid, path, nullptr, nullptr, arguments, environ) == 0 ? pid : -1;
}

void stop (pid_t pid)
{
    ::kill (pid, SIGTERM);
    int status = 0;

    for (int i = 0; i < 50; ++i)
    {
        if (::waitpid (pid, &status, WNOHANG) == pid)
            return;

        ::usleep (100 * 1000);
    }

    ::kill (pid, SIGKILL);
    ::waitpid (pid, &status, 0);
}

// Seconds from launch to the last map of a top-level window; negative when
// no window was mapped.
double timeToMappedWindow (Display* display, const char* path)
{
    // Events left over from the previous run are of no interest.
    XSync (display, True);

    const auto start = Clock::now();
    const auto pid = launch (path);

    if (pid < 0)
        return -1.0;

    std::optional<Clock::time_point> lastMap, lastEvent;
    pollfd watched { ConnectionNumber (display), POLLIN, 0 };

    while (Clock::now() - start < giveUpAfter)
    {
        if (lastEvent.has_value() && Clock::now() - *lastEvent >= quietPeriod)
            break;

        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            const auto now = Clock::now();

            if (event.type == MapNotify && ! event.xmap.override_redirect)
                lastMap = lastEvent = now;
            else if (event.type == UnmapNotify || event.type == DestroyNotify)
                lastEvent = now;
        }

        ::poll (&watched, 1, 20);
    }

    stop (pid);
    return lastMap.has_value() ? std::chrono::duration<double> (*lastMap - start).count() : -1.0;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    kvl::bench::printBuildType();
    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 7;
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "kvl-bench-startup: no display; run it under xvfb-run -a\n");
        return 1;
    }

    XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kvl-bench-startup-" + juce::Uuid().toString());
    const juce::ScopeGuard cleanUp { [&home]
                                     { home.deleteRecursively(); } };
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("KVL_PLATFORM_ROOT", home.getChildFile ("mac").getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");

    // Warm-up: the page cache, and the program's first preparation of its
    // emulated Mac, which every later start finds in place.
    timeToMappedWindow (display, KVL_PROGRAM_PATH);
    timeToMappedWindow (display, KVL_EMPTY_WINDOW_PATH);

    std::vector<double> program, empty;

    for (int run = 0; run < runs; ++run)
    {
        const bool programFirst = run % 2 == 0;
        const auto first = timeToMappedWindow (display, programFirst ? KVL_PROGRAM_PATH : KVL_EMPTY_WINDOW_PATH);
        const auto second = timeToMappedWindow (display, programFirst ? KVL_EMPTY_WINDOW_PATH : KVL_PROGRAM_PATH);
        const auto programTime = programFirst ? first : second;
        const auto emptyTime = programFirst ? second : first;

        if (programTime < 0.0 || emptyTime < 0.0)
        {
            std::fprintf (stderr, "kvl-bench-startup: no window was mapped in run %d\n", run + 1);
            XCloseDisplay (display);
            return 1;
        }

        program.push_back (programTime);
        empty.push_back (emptyTime);
        std::printf ("Run %d: program %7.1f ms, empty window %7.1f ms\n", run + 1, programTime * 1000.0, emptyTime * 1000.0);
        std::fflush (stdout);
    }

    XCloseDisplay (display);

    const auto programMedian = median (program);
    const auto emptyMedian = median (empty);
    std::printf ("\nMedian over %d runs: program %.1f ms, empty window %.1f ms, ratio %.2f\n",
                 runs,
                 programMedian * 1000.0,
                 emptyMedian * 1000.0,
                 programMedian / emptyMedian);
    return 0;
}
