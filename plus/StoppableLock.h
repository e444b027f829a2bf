#pragma once

#include "plus/MediaRange.h"

#include <condition_variable>
#include <mutex>

namespace kvl::plus
{
/** A mutual-exclusion lock whose waiters can give up: lock (stop) returns
    false, without the lock, soon after `stop` holds. Meets the standard's
    BasicLockable, so std::unique_lock can hold it. */
class StoppableLock
{
public:
    /** Waits for the lock; false (not taken) once `stop` holds first. An
        empty stop test waits as long as it takes. */
    bool lock (const StopTest& stop = {});

    void unlock();

private:
    std::mutex guard;
    std::condition_variable released;
    bool held = false;
};
} // namespace kvl::plus
