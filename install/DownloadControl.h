#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kvl
{
/** What the owner of a running download holds to stop it: pause keeps the
    partial file for a later resume, cancel deletes it. Either can be asked
    from any thread; the download notices within 100 ms, also while it
    waits to retry. A control serves one download run; a resume takes a
    new one. */
class DownloadControl
{
public:
    enum class Stop
    {
        none,
        pause,
        cancel
    };

    /** Stops the download and keeps its partial. Does nothing after cancel. */
    void pause();

    /** Stops the download and deletes its partial. */
    void cancel();

    Stop requested() const;

    bool stopRequested() const { return requested() != Stop::none; }

    /** Waits for `duration` unless a stop comes first; true when the whole
        time passed. */
    bool waitFor (std::chrono::milliseconds duration) const;

    /** While it lives, a stop runs the action on the stopping thread at once
        (so a blocked read ends without waiting for anyone to look), and
        right away when a stop was asked before. The action must be quick and
        safe from any thread; one at a time. */
    class StopAction
    {
    public:
        StopAction (const DownloadControl& control, std::function<void()> action);
        ~StopAction();

        StopAction (const StopAction&) = delete;
        StopAction& operator= (const StopAction&) = delete;

    private:
        const DownloadControl& owner;
    };

private:
    void ask (Stop stop);

    mutable std::mutex lock;
    mutable std::condition_variable wake;
    Stop stopAsked = Stop::none;
    mutable std::function<void()> onStop;
};
} // namespace kvl
