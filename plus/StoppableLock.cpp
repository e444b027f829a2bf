/*
 * A held flag guarded by a mutex: lock waits on the condition variable in 50 ms slices, asking the
 * stop test between them, and unlock clears the flag and wakes one waiter.
 */
#include "plus/StoppableLock.h"

#include <chrono>

namespace kvl::plus
{
namespace
{
    // How often a waiter asks its stop test.
    constexpr auto stopPollInterval = std::chrono::milliseconds (50);
} // namespace

bool StoppableLock::lock (const StopTest& stop)
{
    std::unique_lock<std::mutex> hold (guard);

    while (held)
    {
        if (stop != nullptr && stop())
            return false;

        released.wait_for (hold, stopPollInterval);
    }

    held = true;
    return true;
}

void StoppableLock::unlock()
{
    {
        std::lock_guard<std::mutex> hold (guard);
        held = false;
    }

    released.notify_one();
}
} // namespace kvl::plus
