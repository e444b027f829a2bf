#include "platform/LoadableModule.h"

#include "kvl/BuildSettings.h"

#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>

namespace kvl::platform
{
void* moduleEntryPoint (const char* fileName, const char* entryName)
{
    static std::mutex lock;
    static std::map<std::string, void*> loaded; // null for a module that failed to load
    const std::scoped_lock hold (lock);
    const auto path = std::string (build::modulesDir) + "/" + fileName;

    auto [place, isNew] = loaded.try_emplace (path, nullptr);

    if (isNew)
    {
        // RTLD_LOCAL: a module's symbols serve only its own entry point.
        place->second = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (place->second == nullptr)
            std::fprintf (stderr, "KVL Software Center: cannot load %s: %s\n", path.c_str(), ::dlerror());
    }

    if (place->second == nullptr)
        return nullptr;

    // dlerror is cleared first so that a failure is told apart from a symbol
    // whose address happens to be null.
    ::dlerror();
    auto* entry = ::dlsym (place->second, entryName);

    if (entry == nullptr)
        std::fprintf (stderr, "KVL Software Center: %s has no %s\n", path.c_str(), entryName);

    return entry;
}
} // namespace kvl::platform
