/*
 * Prints one timestamped line per marker name to stderr when KVL_PAINT_MARKERS is exactly "1", and
 * parses such lines back. The variable is read once per process, and a mutex-guarded set of names
 * already printed keeps each name to a single line.
 */
#include "platform/PaintMarkers.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <time.h>

namespace kvl::platform
{
namespace
{
    constexpr std::string_view prefix = "kvl-paint ";

    bool markersWanted()
    {
        static const bool wanted = []
        {
            const auto* value = std::getenv ("KVL_PAINT_MARKERS");
            return value != nullptr && std::strcmp (value, "1") == 0;
        }();

        return wanted;
    }
} // namespace

int64_t monotonicMicroseconds()
{
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    // Whole seconds are scaled up and nanoseconds divided down: 12 s and 345678901 ns give
    // 12345678 µs.
    return (int64_t) now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

void printPaintMarker (const char* name)
{
    if (! markersWanted())
        return;

    // The clock is read before waiting on the mutex, so contention between threads does not delay
    // the stamp.
    const auto now = monotonicMicroseconds();
    static std::mutex lock;
    static std::set<std::string, std::less<>> printed;
    const std::scoped_lock guard (lock);

    if (! printed.emplace (name).second)
        return;

    std::fprintf (stderr, "%.*s%s %lld\n", (int) prefix.size(), prefix.data(), name, (long long) now);
    std::fflush (stderr);
}

std::optional<PaintMarker> parsePaintMarker (std::string_view line)
{
    if (! line.starts_with (prefix))
        return std::nullopt;

    line.remove_prefix (prefix.size());
    const auto space = line.find (' ');

    // The name must be non-empty and followed by a space, and the rest must be a complete integer,
    // so a trailing space or "12x" is rejected.
    if (space == 0 || space == std::string_view::npos)
        return std::nullopt;

    PaintMarker marker { std::string (line.substr (0, space)), 0 };
    const auto digits = line.substr (space + 1);
    const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), marker.microseconds);

    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;

    return marker;
}
} // namespace kvl::platform
