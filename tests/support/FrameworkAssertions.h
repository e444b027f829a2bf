#pragma once

#include <atomic>
#include <iosfwd>
#include <memory>

namespace kvl::test
{
/** Turns the framework's assertions into test failures while it lives.

    In debug builds the framework only prints a failed assertion ("JUCE
    Assertion failure in <file>:<line>") to the standard error stream and
    carries on, so a test could pass while the program did something the
    framework forbids. Each such line now fails the test that runs when it
    is printed, from whatever thread; anyFired() tells the program, for the
    lines printed when no test runs. Everything still reaches the stream. */
class FrameworkAssertions
{
public:
    FrameworkAssertions();
    ~FrameworkAssertions();

    bool anyFired() const { return fired.load() > 0; }

private:
    class Watch;
    std::atomic<int> fired { 0 };
    std::unique_ptr<Watch> watch;
};
} // namespace kvl::test
