#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The framework's own message loop step (juce_linux_Messaging.cpp).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Header only, so that helper programs of the tests (which have a main of
// their own and do not link the test support) can wait the same way.
namespace kvl::test
{
/** Runs step until condition holds (true) or timeoutMs passed (false). */
inline bool repeatUntil (const std::function<bool()>& condition, int timeoutMs, const std::function<void()>& step)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        step();
    }

    return true;
}

/** Polls condition every few milliseconds until it holds or timeoutMs
    passed: for what other threads and processes bring about. */
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return repeatUntil (condition, timeoutMs, []
                        { juce::Thread::sleep (5); });
}

/** Dispatches messages until done() holds or timeoutMs passed: for what
    arrives on the message thread (job results, asynchronous updates). The
    tests run with modal loops disabled, so they turn the loop by hand. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    return repeatUntil (done, timeoutMs, []
                        {
                            if (! juce::dispatchNextMessageOnSystemQueue (true))
                                juce::Thread::sleep (1); });
}

/** Dispatches whatever arrives for a while. */
inline void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    pumpUntil ([end]
               { return juce::Time::getMillisecondCounter() > end; },
               milliseconds + 1000);
}
} // namespace kvl::test
