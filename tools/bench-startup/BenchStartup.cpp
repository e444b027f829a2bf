// Start-up time as the user sees it, against an empty framework window
// (kvl-bench-empty-window, built from the same framework library) whose first
// paint is the yardstick. In one run, alternating which goes first:
//   the empty window: launch to its first paint;
//   (a) the program signed out: launch to the library painted with every
//       card's installed version;
//   (b) the program signed in from the keychain (a real Secret Service): launch
//       to the library synced from the stand-in service and painted;
// and, beside (b), the service's own answer time for the library (a fresh
// connection's GET /library, as the program's start-up sends it). Each side's
// median and the ratios are printed; also the time until each window is
// mapped, as the earlier figures counted. Passes or fails nothing.
//
// Usage: tests/keychain/run-with-keyring.sh xvfb-run -a kvl-bench-startup [runs]
//   Without a session bus (run-with-keyring.sh) (b) is left out.
//
// The states are seen through the paint markers the programs print on their
// standard error stream (platform/PaintMarkers.h): "first-paint",
// "library-signed-out" and "library-signed-in". A program that prints none
// of them shows "no marker" for its states, and only its mapped time counts.
//
// The framework may map a window, take it down and map its replacement while
// it sets up the native title bar, so the mapped time is that of the last map
// of a top-level window before the display stays quiet for half a second.
// Every start finds the same emulated Mac, prepared by a warm-up start, with
// every catalog product and a hundred foreign plug-ins installed.

#include "catalog/Catalog.h"
#include "service/ApiClient.h"
#include "tools/bench-support/BenchMac.h"
#include "tools/bench-support/BenchService.h"
#include "tools/bench-support/BuildType.h"
#include "tools/bench-support/ChildProgram.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto quietPeriod = std::chrono::milliseconds (500);
// A program that has printed no marker by then prints none at all.
constexpr auto markerPatience = std::chrono::seconds (3);
constexpr auto giveUpAfter = std::chrono::seconds (30);

/** One start: the time of its last map and of each marker, in ms after launch. */
struct Start
{
    std::optional<double> mapped;
    std::map<std::string, double> markers;
};

double millisecondsBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli> (to - from).count();
}

// Runs the program until its window has been quiet for a while and every
// marker asked for has come (or none will), and returns what it saw.
Start measure (Display* display, const char* path, const kvl::bench::Environment& environment, const std::vector<std::string>& wanted)
{
    // Events left over from the previous start are of no interest.
    XSync (display, True);

    Start start;
    const auto launched = Clock::now();
    const kvl::bench::ChildProgram child ({ path }, environment);

    if (! child.started())
        return start;

    std::optional<Clock::time_point> lastEvent;
    pollfd watched { ConnectionNumber (display), POLLIN, 0 };

    const auto markersDone = [&]
    {
        start.markers = child.markers();
        const auto allThere = std::all_of (wanted.begin(), wanted.end(), [&] (const std::string& name)
                                           { return start.markers.count (name) > 0; });
        return allThere || (start.markers.empty() && Clock::now() - launched > markerPatience);
    };

    while (Clock::now() - launched < giveUpAfter)
    {
        if (lastEvent.has_value() && Clock::now() - *lastEvent >= quietPeriod && markersDone())
            break;

        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            const auto now = Clock::now();

            if (event.type == MapNotify && ! event.xmap.override_redirect)
            {
                start.mapped = millisecondsBetween (launched, now);
                lastEvent = now;
            }
            else if (event.type == UnmapNotify || event.type == DestroyNotify)
            {
                lastEvent = now;
            }
        }

        ::poll (&watched, 1, 20);
    }

    start.markers = child.markers();
    return start;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** The figures of one kind of start over the runs. */
struct Series
{
    Series (const char* kind, const char* program, kvl::bench::Environment variables, std::vector<std::string> wanted)
        : label (kind),
          path (program),
          environment (std::move (variables)),
          markers (std::move (wanted))
    {
    }

    const char* label;
    const char* path;
    kvl::bench::Environment environment;
    std::vector<std::string> markers;
    std::vector<double> mapped;
    std::map<std::string, std::vector<double>> marked;

    bool add (const Start& start)
    {
        if (! start.mapped.has_value())
            return false;

        mapped.push_back (*start.mapped);

        for (const auto& [name, ms] : start.markers)
            marked[name].push_back (ms);

        return true;
    }

    std::optional<double> medianOf (const std::string& marker) const
    {
        const auto found = marked.find (marker);

        if (found == marked.end() || found->second.size() != mapped.size())
            return std::nullopt;

        return median (found->second);
    }

    std::string describe (const Start& start) const
    {
        auto text = juce::String::formatted ("%s: mapped %7.1f ms", label, start.mapped.value_or (-1.0));

        for (const auto& name : markers)
        {
            const auto found = start.markers.find (name);
            text << ", " << name << (found != start.markers.end() ? juce::String::formatted (" %7.1f ms", found->second) : juce::String (" no marker"));
        }

        return text.toStdString();
    }
};

// A fresh connection's GET /library with the stored session, as the
// program's start-up sends it: the service's own share of (b).
std::optional<double> libraryAnswerTime (const juce::String& baseUrl)
{
    kvl::ApiClient client (baseUrl);

    if (client.restoreSession (kvl::ApiClient::SessionPolicy::KeepStored).failed() || ! client.hasSession())
        return std::nullopt;

    const auto asked = Clock::now();
    const auto answer = client.request ("GET", "/library", kvl::object ({ { "platform", kvl::packagePlatform() } }), kvl::ApiClient::SessionPolicy::KeepStored);
    const auto answered = Clock::now();
    return answer.error.isEmpty() ? std::optional<double> (millisecondsBetween (asked, answered)) : std::nullopt;
}

void printRatio (const char* what, std::optional<double> value, std::optional<double> against, const char* goal)
{
    if (value.has_value() && against.has_value())
        std::printf ("  %-58s %.2f%s\n", what, *value / *against, goal);
    else
        std::printf ("  %-58s n/a (a marker is missing)%s\n", what, goal);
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
    const auto mac = home.getChildFile ("mac");
    ::setenv ("KVL_PLATFORM_ROOT", mac.getFullPathName().toRawUTF8(), 1);
    kvl::bench::installPlugIns();

    // The service for (b), and for the update check every start of the program makes.
    kvl::bench::BenchService service;

    if (auto started = service.start (home.getChildFile ("service"), {}, 120); started.failed())
    {
        std::fprintf (stderr, "kvl-bench-startup: %s\n", started.getErrorMessage().toRawUTF8());
        return 1;
    }

    const bool keyring = std::getenv ("DBUS_SESSION_BUS_ADDRESS") != nullptr;
    kvl::bench::Environment common;
    common.set ("HOME", home.getFullPathName().toStdString())
        .set ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toStdString())
        .set ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toStdString())
        .set ("KVL_CENTER_API_URL", service.baseUrl().toStdString())
        .set ("SSL_CERT_FILE", service.caFile().getFullPathName().toStdString())
        .set ("KVL_PAINT_MARKERS", "1");

    auto signedOut = common;
    signedOut.remove ("DBUS_SESSION_BUS_ADDRESS");

    std::vector<Series> series {
        { "empty window", KVL_EMPTY_WINDOW_PATH, signedOut, { "first-paint" } },
        { "(a) signed out", KVL_PROGRAM_PATH, signedOut, { "first-paint", "library-signed-out" } },
    };

    std::vector<double> answers;

    if (keyring)
    {
        // The session the program finds in the keychain: this process stores
        // it in the same Secret Service.
        kvl::ApiClient client (service.baseUrl());

        if (auto signedIn = kvl::bench::BenchService::signInAsDemo (client); signedIn.failed())
        {
            std::fprintf (stderr, "kvl-bench-startup: %s\n", signedIn.getErrorMessage().toRawUTF8());
            return 1;
        }

        series.emplace_back ("(b) signed in", KVL_PROGRAM_PATH, common, std::vector<std::string> { "first-paint", "library-signed-in" });
    }
    else
    {
        std::printf ("No session bus: (b) is left out (run it under tests/keychain/run-with-keyring.sh).\n");
    }

    // Warm-up: the page cache, and the program's first preparation of its
    // emulated Mac, which every later start finds in place.
    for (const auto& kind : series)
        measure (display, kind.path, kind.environment, kind.markers);

    for (int run = 0; run < runs; ++run)
    {
        std::printf ("Run %d:\n", run + 1);

        // Each run starts with another kind, so none always goes first.
        for (size_t i = 0; i < series.size(); ++i)
        {
            auto& kind = series[(i + (size_t) run) % series.size()];
            const auto start = measure (display, kind.path, kind.environment, kind.markers);

            if (! kind.add (start))
            {
                std::fprintf (stderr, "kvl-bench-startup: no window was mapped in run %d (%s)\n", run + 1, kind.label);
                XCloseDisplay (display);
                return 1;
            }

            std::printf ("  %s\n", kind.describe (start).c_str());
        }

        if (keyring)
            if (const auto answer = libraryAnswerTime (service.baseUrl()))
                answers.push_back (*answer);

        std::fflush (stdout);
    }

    XCloseDisplay (display);

    std::printf ("\nMedians over %d runs:\n", runs);

    for (const auto& kind : series)
    {
        std::printf ("  %-16s mapped %7.1f ms", kind.label, median (kind.mapped));

        for (const auto& name : kind.markers)
        {
            if (const auto value = kind.medianOf (name))
                std::printf (", %s %7.1f ms", name.c_str(), *value);
            else
                std::printf (", %s no marker", name.c_str());
        }

        std::printf ("\n");
    }

    const auto emptyPaint = series[0].medianOf ("first-paint");
    const auto signedOutLibrary = series[1].medianOf ("library-signed-out");
    printRatio ("(a) library painted / empty window's first paint", signedOutLibrary, emptyPaint, " (goal 1.3)");
    std::printf ("  %-58s %.2f\n", "(a) window mapped / empty window mapped", median (series[1].mapped) / median (series[0].mapped));

    if (keyring)
    {
        const auto signedInLibrary = series[2].medianOf ("library-signed-in");
        const auto answer = answers.empty() ? std::optional<double>() : std::optional<double> (median (answers));
        std::printf ("  %-58s %s\n", "service's answer to a fresh GET /library", answer.has_value() ? juce::String::formatted ("%.1f ms", *answer).toRawUTF8() : "n/a");

        if (signedInLibrary.has_value() && signedOutLibrary.has_value() && answer.has_value())
            std::printf ("  %-58s %.2f (goal 1.5)\n", "(b) minus the service's answer, over (a)", (*signedInLibrary - *answer) / *signedOutLibrary);
        else
            std::printf ("  %-58s n/a (a marker is missing) (goal 1.5)\n", "(b) minus the service's answer, over (a)");

        std::printf ("  %-58s %.2f\n", "(b) window mapped / empty window mapped", median (series[2].mapped) / median (series[0].mapped));
    }

    return 0;
}
