#include "platform/Display.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace kvl::platform
{
bool displayAvailable()
{
    // The framework loads the X library at run time as well; linking it here
    // would add nothing but a dependency. It stays loaded: the framework
    // opens it again right after this check, and unloading it in between
    // would make a start load it twice.
    void* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    if (library == nullptr)
        return false;

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    const auto open = reinterpret_cast<OpenDisplay> (::dlsym (library, "XOpenDisplay"));
    const auto close = reinterpret_cast<CloseDisplay> (::dlsym (library, "XCloseDisplay"));

    bool available = false;

    if (open != nullptr && close != nullptr)
    {
        const char* configured = std::getenv ("DISPLAY");
        const std::string name = configured != nullptr && *configured != '\0' ? configured : ":0.0";

        if (void* display = open (name.c_str()))
        {
            available = true;
            close (display);
        }
    }

    return available;
}
} // namespace kvl::platform
