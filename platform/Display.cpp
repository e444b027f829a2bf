#include "platform/Display.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <dlfcn.h>
#include <iterator>
#include <string>

namespace kvl::platform
{
namespace
{
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using InternAtoms = int (*) (void*, char** names, int count, int onlyIfExists, unsigned long* atoms);

    // The names the framework reads once when it connects (its other
    // names it looks up, or creates, whenever it needs them).
    constexpr const char* protocolNames[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
} // namespace

bool displayAvailable()
{
    return DisplayConnection().isOpen();
}

DisplayConnection::DisplayConnection()
{
    // The framework loads the X library at run time as well; linking it here
    // would add nothing but a dependency. It stays loaded: the framework
    // opens it again right after this, and unloading it in between would
    // make a start load it twice.
    library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    if (library == nullptr)
        return;

    const auto open = reinterpret_cast<OpenDisplay> (::dlsym (library, "XOpenDisplay"));
    const auto intern = reinterpret_cast<InternAtoms> (::dlsym (library, "XInternAtoms"));

    if (open == nullptr || intern == nullptr || ::dlsym (library, "XCloseDisplay") == nullptr)
        return;

    const char* configured = std::getenv ("DISPLAY");
    const std::string name = configured != nullptr && *configured != '\0' ? configured : ":0.0";
    display = open (name.c_str());

    // All names in one round trip to the server.
    if (display != nullptr)
    {
        constexpr auto count = std::size (protocolNames);
        std::array<char*, count> names {};
        std::array<unsigned long, count> atoms {};
        std::transform (std::begin (protocolNames), std::end (protocolNames), names.begin(), [] (const char* n)
                        { return const_cast<char*> (n); });
        intern (display, names.data(), (int) count, 0, atoms.data());
    }
}

DisplayConnection::~DisplayConnection()
{
    if (display != nullptr)
        reinterpret_cast<CloseDisplay> (::dlsym (library, "XCloseDisplay")) (display);
}
} // namespace kvl::platform
