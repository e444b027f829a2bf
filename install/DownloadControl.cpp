/*
 * Holds the stop request shared between the download controls and a running download. pause and
 * cancel record it under the lock, run any registered StopAction callback, and wake threads
 * blocked in waitFor. A StopAction registers its callback for its lifetime and runs it at once if
 * a stop was already asked, so an earlier request is not missed.
 */
#include "install/DownloadControl.h"

namespace kvl
{
void DownloadControl::pause()
{
    ask (Stop::pause);
}

void DownloadControl::cancel()
{
    ask (Stop::cancel);
}

void DownloadControl::ask (Stop stop)
{
    {
        const std::lock_guard hold (lock);

        // A cancel is final: a later pause never replaces it, while a pause can still become a
        // cancel.
        if (stopAsked != Stop::cancel)
            stopAsked = stop;

        // Under the lock, so the action never runs after its StopAction went.
        if (onStop)
            onStop();
    }

    wake.notify_all();
}

DownloadControl::StopAction::StopAction (const DownloadControl& control, std::function<void()> action)
    : owner (control)
{
    const std::lock_guard hold (owner.lock);
    owner.onStop = std::move (action);

    if (owner.stopAsked != Stop::none && owner.onStop)
        owner.onStop();
}

DownloadControl::StopAction::~StopAction()
{
    const std::lock_guard hold (owner.lock);
    owner.onStop = nullptr;
}

DownloadControl::Stop DownloadControl::requested() const
{
    const std::lock_guard hold (lock);
    return stopAsked;
}

bool DownloadControl::waitFor (std::chrono::milliseconds duration) const
{
    std::unique_lock hold (lock);
    // True when a stop is asked before duration runs out, false on timeout; the predicate also
    // covers spurious wakeups.
    return ! wake.wait_for (hold, duration, [this]
                            { return stopAsked != Stop::none; });
}
} // namespace kvl
