#pragma once

#include <thread>

namespace kvl
{
/** Makes the stand-in macOS file system ready for the live program, on a
    thread of its own so the window does not wait for it: putting the
    stand-in tools in place reads them all. Destroying it waits until the
    work is done. */
class LivePlatform
{
public:
    LivePlatform();
    ~LivePlatform();

private:
    std::thread worker;
};
} // namespace kvl
