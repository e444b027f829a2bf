// The yardstick of kvl-bench-startup: a window of the program's size with
// nothing in it, built from the same framework library as the program. Its
// first paint is told as the program tells its states (platform/PaintMarkers.h).

#include "platform/PaintMarkers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class EmptyContent : public juce::Component
{
public:
    void paintOverChildren (juce::Graphics&) override { kvl::platform::printPaintMarker ("first-paint"); }
};

class EmptyWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Empty window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow> (getApplicationName(), juce::Colours::black, juce::DocumentWindow::allButtons, true);
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (new EmptyContent(), false);
        window->centreWithSize (1160, 800);
        window->setVisible (true);
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

START_JUCE_APPLICATION (EmptyWindowApplication)
