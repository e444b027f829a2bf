#include "tests/support/FrameworkAssertions.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test program runs with the framework started, so message-thread code
// and the framework's GUI classes can be used without a display. A framework
// assertion fails the test it fires in, and the program, even when it fires
// while no test runs.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const kvl::test::FrameworkAssertions assertions;
    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }

    return assertions.anyFired() ? 1 : result;
}
