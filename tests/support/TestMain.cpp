#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test program runs with the framework started, so message-thread code
// and the framework's GUI classes can be used without a display.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
