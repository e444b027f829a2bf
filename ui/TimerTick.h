#pragma once

#include <juce_core/juce_core.h>

namespace kvl
{
/** What the main view's 5-second tick does about the library. */
enum class TickAction
{
    none,
    sync, // automatic library sync
    rescan // installation rescan after coming to the foreground
};

struct TickState
{
    bool signedIn = false;
    bool busy = false;
    bool foreground = false;
    bool wasForeground = false;
    bool scanInProgress = false;
    juce::int64 now = 0; // ms since the epoch
    juce::int64 lastAutoRefresh = 0; // ms since the epoch, 0 = never
};

/** The library sync runs at most once a minute while signed in and in the
    foreground; otherwise coming to the foreground rescans the
    installations, which notices products installed outside the program. */
TickAction decideTick (const TickState& state);

/** Milliseconds of the steady clock, for ages that must not jump with the
    wall clock (how old the Club data is). */
juce::int64 steadyMilliseconds();
} // namespace kvl
