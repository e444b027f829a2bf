#pragma once

#include <chrono>
#include <condition_variable>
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

private:
    void ask (Stop stop);

    mutable std::mutex lock;
    mutable std::condition_variable wake;
    Stop stopAsked = Stop::none;
};
} // namespace kvl
