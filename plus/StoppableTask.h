#pragma once

#include "plus/MediaRange.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kvl::plus
{
/** One piece of background work at a time, on a thread this object owns.
    The work gets a stop test; stop() raises it, waits a bounded time for
    the work to end and joins the thread. Work that ignores the test past
    the wait is left to end on its own: it then holds only what it captured
    and the stop flag, never this object. */
class StoppableTask
{
public:
    StoppableTask() = default;
    ~StoppableTask();

    /** Starts work on a new thread, after stopping (see stop) a previous
        piece still running. */
    void run (std::function<void (const StopTest&)> work);

    /** Raises the stop test, waits up to `limit` for the work to end and
        joins it (or leaves it, see above). Nothing running: no effect. */
    void stop (std::chrono::milliseconds limit = std::chrono::seconds (1));

private:
    struct Shared
    {
        std::mutex lock;
        std::condition_variable ended;
        bool finished = false;
        std::atomic<bool> stopping { false };
    };

    std::shared_ptr<Shared> shared;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (StoppableTask)
};
} // namespace kvl::plus
