#pragma once

#include <thread>

namespace kvl
{
/** Decodes the sidebar logo into the framework's image cache on a thread of
    its own while the main window is being set up, most of which the message
    thread spends waiting for the desktop's settings; the main view then
    finds the logo decoded. Destroying it waits until the work is done. */
class LogoPreload
{
public:
    LogoPreload();
    ~LogoPreload();

private:
    std::thread worker;

    LogoPreload (const LogoPreload&) = delete;
    LogoPreload& operator= (const LogoPreload&) = delete;
};
} // namespace kvl
