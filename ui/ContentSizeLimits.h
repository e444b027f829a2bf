#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl
{
/** Size limits for the content of a window with a native title bar.

    The framework reads a window's resize limits as the size of the whole
    frame and takes the window manager's title bar and borders off them, so
    the content could shrink below its minimum by the size of the frame.
    This keeps the limits at the content's size plus the frame as the
    window manager reports it (nothing while there is no frame yet). */
class ContentSizeLimits : private juce::Timer
{
public:
    ContentSizeLimits (juce::ResizableWindow& window, juce::Point<int> minimum, juce::Point<int> maximum);

    /** Applies the limits again after the window's scale changed: the
        frame's size stays the same on the screen, and so changes in the
        window's own units. */
    void rescaled();

private:
    void timerCallback() override;
    void apply (juce::BorderSize<int> frame);

    juce::ResizableWindow& window;
    juce::Point<int> minimum, maximum;
    juce::BorderSize<int> applied;
};
} // namespace kvl
