#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <utility>

namespace kvl
{
/** How far a package download is, as the window and the command line show it. */
struct TransferSnapshot
{
    /** Bytes of the package held so far (a continued partial counts whole). */
    juce::int64 received = 0;

    /** The whole package; -1 while unknown. */
    juce::int64 total = -1;

    /** Over the last 5 seconds; -1 until two reports are 1 ms or more apart. */
    double bytesPerSecond = -1.0;

    /** -1 until 3 seconds of data have come, and while the total or the
        speed is unknown: a guess from the first instants misleads more
        than it helps. */
    double secondsLeft = -1.0;

    /** The package is complete and in place. */
    bool complete = false;
};

/** The speed and time-left arithmetic of one download, fed with the
    bytes held at given moments (milliseconds of any steady clock). */
class TransferProgress
{
public:
    static constexpr double speedWindowMs = 5000.0;
    static constexpr double timeLeftAfterMs = 3000.0;

    /** A transfer (re)starting with `received` bytes already held. */
    void start (double nowMs, juce::int64 received, juce::int64 total);

    void update (double nowMs, juce::int64 received);

    /** The package is complete. */
    void finish();

    TransferSnapshot snapshot() const { return current; }

private:
    std::deque<std::pair<double, juce::int64>> samples;
    double startedMs = 0.0;
    TransferSnapshot current;
};

/** The snapshot as a progress bar's value: -1 while the size is unknown,
    the share held during the transfer (at most 0.99, so a bar never looks
    finished before the package is in place), 1 once it is. */
double progressFraction (const TransferSnapshot& snapshot);

/** "412 MB of 1.2 GB · 38 MB/s · 21 s left" / "412 MB de 1,2 GB · 38 MB/s ·
    quedan 21 s"; the parts not known yet are left out. */
juce::String transferText (const TransferSnapshot& snapshot, bool spanish);

/** "Installing… 42 s" / "Instalando… 42 s" while the system installer runs. */
juce::String installingText (double elapsedSeconds, bool spanish);
} // namespace kvl
