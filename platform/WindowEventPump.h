#pragma once

#include <juce_events/juce_events.h>

namespace kvl::platform
{
/** Hands window-system events that are already read off the display
    connection to the framework's dispatcher.

    The framework's message loop reads X events only when the connection's
    socket becomes readable. Its own painting (waiting for shared-memory
    completions) and property queries read the socket too, and every event
    that arrives meanwhile lands in the display's queue where nothing wakes
    the loop for it: while a window repaints often, as the video player does
    30 times a second, clicks, keys and the window manager's close requests
    waited for seconds or were never handled. The pump looks at the queue
    every few milliseconds on the message thread and dispatches what it
    finds. Does nothing without a display. */
class WindowEventPump : private juce::Timer
{
public:
    WindowEventPump();
    ~WindowEventPump() override;

    /** Dispatches the events waiting in the display's queue, if any; true
        when there were some. */
    static bool dispatchQueuedEvents();

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (WindowEventPump)
};
} // namespace kvl::platform
