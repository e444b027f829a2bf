#pragma once

#include "platform/PaintMarkers.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace kvl::bench
{
/** The environment of a program to start: this process's, with some
    variables set or removed. */
class Environment
{
public:
    Environment& set (const std::string& name, const std::string& value);
    Environment& remove (const std::string& name);

    /** "NAME=value" entries. */
    std::vector<std::string> entries() const;

private:
    std::map<std::string, std::optional<std::string>> changes;
};

/** A program started (found on the PATH unless its path is given) with its
    standard error stream read by a thread of its own, which keeps the paint
    markers (platform/PaintMarkers.h) among the lines and drops the rest; its
    standard output goes nowhere. Stopped (SIGTERM, then SIGKILL after five
    seconds) when the object goes. */
class ChildProgram
{
public:
    ChildProgram (const std::vector<std::string>& arguments, const Environment& environment);
    ~ChildProgram();

    bool started() const { return id > 0; }
    pid_t pid() const { return id; }

    /** The monotonic time (platform::monotonicMicroseconds) just before the start. */
    int64_t startedAt() const { return startMicroseconds; }

    /** Milliseconds from the start to each marker printed so far. */
    std::map<std::string, double> markers() const;

    /** The peak resident set size so far (VmHWM), in KiB; nothing once the
        program has ended. */
    std::optional<long> peakResidentKiB() const;

    /** Whether the program is still running. */
    bool running() const;

private:
    pid_t id = -1;
    mutable bool ended = false;
    int errorOutput = -1;
    int64_t startMicroseconds = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::map<std::string, double> seen;
    std::thread reader;

    void readErrorOutput();

    JUCE_DECLARE_NON_COPYABLE (ChildProgram)
};
} // namespace kvl::bench
