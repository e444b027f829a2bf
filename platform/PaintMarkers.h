#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/** Lines that tell a benchmark when a state of a window reached the screen.

    With the environment variable KVL_PAINT_MARKERS set to "1", a paint that
    completes a state prints one line to the standard error stream,

        kvl-paint <name> <microseconds>

    once per name and process, the time read from the system's monotonic
    clock just after that paint. A benchmark that started the program reads
    the same clock before starting it, so the delay of the pipe the line
    travels through does not count. Without the variable nothing is printed
    and nothing is read twice. */
namespace kvl::platform
{
/** The system's monotonic clock (CLOCK_MONOTONIC), in microseconds: the same
    in every process of the machine. */
int64_t monotonicMicroseconds();

/** Prints the marker `name` (a word without spaces) the first time it is
    asked for, when markers are wanted. Any thread; call it at the end of the
    paint that completes the state. */
void printPaintMarker (const char* name);

struct PaintMarker
{
    std::string name;
    int64_t microseconds = 0;
};

/** The marker a line holds (without its line end); nothing for other lines. */
std::optional<PaintMarker> parsePaintMarker (std::string_view line);
} // namespace kvl::platform
