// What the program adds to the framework's handling of the X display. Both
// cases need a display and a framework connection made in the case itself:
// ctest runs each in a process of its own on a fresh virtual display
// (platform_*_under_xvfb); elsewhere they are skipped.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/Display.h"
#include "platform/WindowEventPump.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

namespace
{
// Whether the case can run: a display is named and the framework has not
// connected to it yet. No connection is tried here: an X server resets when
// its last client leaves, and a connection made during the reset fails or
// loses what it created.
bool freshDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != '\0' && juce::XWindowSystem::getInstanceWithoutCreating() == nullptr;
}

struct ClickCounter : juce::Component
{
    ClickCounter()
    {
        setBounds (100, 100, 200, 120);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }

    ~ClickCounter() override { removeFromDesktop(); }

    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }

    ::Window window() const { return (::Window) getPeer()->getNativeHandle(); }

    int downs = 0, ups = 0;
};

::Display* frameworkDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}

/** Sends a click (press and release of the left button) to the counter's
    window over the framework's own connection, then reads the answer back
    with a round trip on the message thread, as the framework's painting
    does: the click is left in the display's queue, the socket is empty. */
void strandClick (const ClickCounter& counter)
{
    auto& x = *juce::X11Symbols::getInstance();
    auto* display = frameworkDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    XEvent event {};
    event.xbutton.display = display;
    event.xbutton.window = counter.window();
    event.xbutton.root = x.xRootWindow (display, x.xDefaultScreen (display));
    event.xbutton.x = 20;
    event.xbutton.y = 20;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;

    event.type = ButtonPress;
    x.xSendEvent (display, counter.window(), False, ButtonPressMask, &event);
    event.type = ButtonRelease;
    event.xbutton.state = Button1Mask;
    x.xSendEvent (display, counter.window(), False, ButtonReleaseMask, &event);
    x.xSync (display, False);
}

int queuedEvents()
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued (frameworkDisplay(), QueuedAlready);
}
} // namespace

// On a display where no window manager has run, the framework's windows
// did not announce that they take close requests: a window manager started
// later could only close them by cutting the program's connection.
TEST (DisplayConnection, LetsLaterWindowsTakeCloseRequests)
{
    if (! freshDisplay())
        GTEST_SKIP() << "needs a display the framework has not connected to yet";

    const kvl::platform::DisplayConnection connection;
    ASSERT_TRUE (connection.isOpen());

    const ClickCounter window;
    auto* display = frameworkDisplay();
    auto& x = *juce::X11Symbols::getInstance();
    const auto protocols = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "WM_PROTOCOLS");
    ASSERT_NE (protocols, (Atom) None);

    const juce::XWindowSystemUtilities::GetXProperty announced (display, window.window(), protocols, 0, 16, false, XA_ATOM);
    ASSERT_TRUE (announced.success);

    juce::StringArray names;
    const auto* atoms = reinterpret_cast<const Atom*> (announced.data);

    for (unsigned long i = 0; i < announced.numItems; ++i)
        if (atoms[i] != None)
            if (auto* name = x.xGetAtomName (display, atoms[i]))
            {
                names.add (name);
                x.xFree (name);
            }

    EXPECT_TRUE (names.contains ("WM_DELETE_WINDOW")) << names.joinIntoString (" ");
}

// The framework's loop reads X events only when the socket wakes it: a
// click that an earlier round trip moved into the queue waited there for
// the next event to arrive, possibly for ever.
TEST (WindowEventPump, DeliversEventsLeftInTheDisplaysQueue)
{
    if (! freshDisplay())
        GTEST_SKIP() << "needs a display the framework has not connected to yet";

    // As the program starts (the framework's windows name protocols that
    // do not exist yet on a bare display otherwise, an X error).
    const kvl::platform::DisplayConnection connection;
    ClickCounter counter;
    kvl::test::pumpFor (300); // mapped, exposed, settled

    const kvl::platform::WindowEventPump pump;
    strandClick (counter);
    ASSERT_GE (queuedEvents(), 2);

    EXPECT_TRUE (kvl::test::pumpUntil ([&]
                                       { return counter.downs == 1 && counter.ups == 1; },
                                       3000))
        << counter.downs << " presses and " << counter.ups << " releases arrived";
    EXPECT_EQ (queuedEvents(), 0);
}
