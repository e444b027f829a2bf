// The player's background work: stopped, waited for within a bound, joined.

#include "plus/StoppableTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using kvl::plus::StoppableTask;
using kvl::plus::StopTest;

namespace
{
double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

TEST (StoppableTask, StoppingEndsWorkThatHeedsTheTestAtOnceAndJoinsIt)
{
    auto ended = std::make_shared<std::atomic<bool>> (false);

    {
        StoppableTask task;
        task.run ([ended] (const StopTest& stop)
                  {
                      while (! stop())
                          std::this_thread::sleep_for (5ms);

                      *ended = true; });
        std::this_thread::sleep_for (50ms);

        const auto start = std::chrono::steady_clock::now();
        task.stop();
        EXPECT_LT (millisecondsSince (start), 200.0);
        EXPECT_TRUE (ended->load());
        EXPECT_EQ (ended.use_count(), 1); // the work's copy went with its thread
    }

    // A second piece of work after a finished one; the destructor stops it.
    auto secondEnded = std::make_shared<std::atomic<bool>> (false);

    {
        StoppableTask task;
        task.run ([] (const StopTest&) {});
        task.run ([secondEnded] (const StopTest& stop)
                  {
                      while (! stop())
                          std::this_thread::sleep_for (5ms);

                      *secondEnded = true; });
    }

    EXPECT_TRUE (secondEnded->load());
}

TEST (StoppableTask, WorkIgnoringTheTestIsLeftAfterTheWaitHoldingOnlyItsOwn)
{
    auto release = std::make_shared<std::atomic<bool>> (false);
    const auto start = std::chrono::steady_clock::now();

    {
        StoppableTask task;
        task.run ([release] (const StopTest&)
                  {
                      while (! release->load())
                          std::this_thread::sleep_for (5ms); });
        task.stop (100ms);
        EXPECT_GE (millisecondsSince (start), 100.0);
        EXPECT_LT (millisecondsSince (start), 500.0);
    }

    // The task is gone; the work still runs with its own copy and ends.
    EXPECT_EQ (release.use_count(), 2);
    *release = true;

    for (int i = 0; i < 200 && release.use_count() > 1; ++i)
        std::this_thread::sleep_for (5ms);

    EXPECT_EQ (release.use_count(), 1);
}
