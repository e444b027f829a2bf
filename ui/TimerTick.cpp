/*
 * Picks each tick's library action from a snapshot of the view's state, and reads the steady
 * clock.
 */
#include "ui/TimerTick.h"

#include <chrono>

namespace kvl
{
TickAction decideTick (const TickState& s)
{
    constexpr juce::int64 autoSyncInterval = 60001;

    // Sync takes precedence over rescan when both apply. With lastAutoRefresh at 0 (never), any
    // now of at least 60001 ms triggers it.
    if (s.signedIn && s.foreground && ! s.busy && s.now - s.lastAutoRefresh >= autoSyncInterval)
        return TickAction::sync;

    // Only the tick that finds the view newly in the foreground, with wasForeground still false,
    // rescans.
    if (! s.busy && s.foreground && ! s.scanInProgress && ! s.wasForeground)
        return TickAction::rescan;

    return TickAction::none;
}

juce::int64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}
} // namespace kvl
