#pragma once

namespace kvl::platform
{
/** Whether a window can be shown: the X server named by DISPLAY (":0.0"
    when it is unset, as the framework assumes) accepts a connection. The
    framework would otherwise fail on its first window with assertions and
    a crash. */
bool displayAvailable();

/** A connection of its own to the display named as above, open while the
    object lives, that makes sure the names of the window-manager protocols
    exist on the server before the framework connects.

    The framework looks those names up once, when it connects, and only if
    they exist already; on a display where no window manager has run yet
    they do not, and its windows then never announce that they take close
    requests and answer pings. A window manager started later (a session
    that starts it alongside the program, or one that replaces another)
    then closes such a window by cutting the program's connection, which
    ends the whole program with an error. Keep the object until the
    framework has connected (the first window exists): an X server may
    reset, forgetting the names, when its last client disconnects. */
class DisplayConnection
{
public:
    DisplayConnection();
    ~DisplayConnection();

    bool isOpen() const { return display != nullptr; }

private:
    void* library = nullptr;
    void* display = nullptr;

    DisplayConnection (const DisplayConnection&) = delete;
    DisplayConnection& operator= (const DisplayConnection&) = delete;
};
} // namespace kvl::platform
