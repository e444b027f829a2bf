/*
 * Each run gets its own Shared block, copied into the thread's lambda, so the thread's stop test
 * and finished signal outlive this object when stop gives up waiting and detaches.
 */
#include "plus/StoppableTask.h"

namespace kvl::plus
{
StoppableTask::~StoppableTask()
{
    stop();
}

void StoppableTask::run (std::function<void (const StopTest&)> work)
{
    stop();
    shared = std::make_shared<Shared>();

    thread = std::thread ([state = shared, work = std::move (work)]
                          {
                              work ([&state]
                                    { return state->stopping.load(); });

                              const std::lock_guard<std::mutex> hold (state->lock);
                              state->finished = true;
                              state->ended.notify_all(); });
}

void StoppableTask::stop (std::chrono::milliseconds limit)
{
    if (! thread.joinable())
        return;

    shared->stopping = true;
    bool finished = false;

    {
        std::unique_lock<std::mutex> hold (shared->lock);
        // The predicate guards against spurious wakeups; false means the limit passed with the
        // work still running, and the thread is then detached instead of joined.
        finished = shared->ended.wait_for (hold, limit, [this]
                                           { return shared->finished; });
    }

    if (finished)
        thread.join();
    else
        thread.detach();
}
} // namespace kvl::plus
