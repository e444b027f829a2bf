#pragma once

namespace kvl::platform
{
/** Whether a window can be shown: the X server named by DISPLAY (":0.0"
    when it is unset, as the framework assumes) accepts a connection. The
    framework would otherwise fail on its first window with assertions and
    a crash. */
bool displayAvailable();
} // namespace kvl::platform
