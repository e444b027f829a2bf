// The framework's X declarations (its display connection, its loaded Xlib
// functions and their lock) are only visible with this switch.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/WindowEventPump.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl::platform
{
namespace
{
    // Short enough that a click is not noticeably late, long enough to cost
    // nothing: the check only looks at the queue's length.
    constexpr int intervalMs = 10;
} // namespace

WindowEventPump::WindowEventPump()
{
    startTimer (intervalMs);
}

WindowEventPump::~WindowEventPump()
{
    stopTimer();
}

bool WindowEventPump::dispatchQueuedEvents()
{
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windows == nullptr || windows->getDisplay() == nullptr)
        return false;

    auto* display = windows->getDisplay();
    auto& x = *juce::X11Symbols::getInstance();
    int queued = 0;
    int connection = -1;

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        // Only what is read already, without touching the socket: whatever
        // is still there wakes the message loop itself.
        queued = x.xEventsQueued (display, QueuedAlready);
        connection = x.xConnectionNumber (display);
    }

    if (queued <= 0)
        return false;

    // The framework's own handler for the connection: it reads and
    // dispatches until the queue is empty.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return true;
}

void WindowEventPump::timerCallback()
{
    dispatchQueuedEvents();
}
} // namespace kvl::platform
