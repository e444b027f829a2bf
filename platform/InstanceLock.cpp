#include "platform/InstanceLock.h"

#include "platform/ChildPath.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace kvl::platform
{
namespace
{
    // The runtime folder only counts when it is really this user's: the
    // variable can be inherited from another account (su, sudo).
    bool ownFolder (const juce::String& path)
    {
        struct stat info
        {
        };
        return juce::File::isAbsolutePath (path) && ::stat (path.toRawUTF8(), &info) == 0
               && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid();
    }

    juce::File lockFolder()
    {
        if (const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}); ownFolder (runtime))
            return juce::File (runtime).getChildFile ("kvl-software-center");

        auto cache = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});

        if (! juce::File::isAbsolutePath (cache))
            cache = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache").getFullPathName();

        return juce::File (cache).getChildFile ("kvl-software-center/locks");
    }

    // The real path of the nearest folder that exists, with the parts below
    // it that do not exist yet (a root the program has not prepared).
    juce::String realPathOf (const juce::File& file)
    {
        juce::StringArray missing;
        auto existing = file;

        while (! existing.exists() && existing.getParentDirectory() != existing)
        {
            missing.insert (0, existing.getFileName());
            existing = existing.getParentDirectory();
        }

        auto resolved = existing;

        if (char* real = ::realpath (existing.getFullPathName().toRawUTF8(), nullptr))
        {
            resolved = juce::File (juce::String::fromUTF8 (real));
            std::free (real);
        }

        for (const auto& part : missing)
            resolved = childPath (resolved, part);

        return resolved.getFullPathName();
    }

    bool makePrivateFolder (const juce::File& folder)
    {
        if (! folder.getParentDirectory().createDirectory())
            return false;

        return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || errno == EEXIST;
    }
} // namespace

juce::File InstanceLock::fileFor (const juce::File& macRoot)
{
    const auto key = juce::SHA256 (realPathOf (macRoot).toUTF8()).toHexString().substring (0, 32);
    return lockFolder().getChildFile ("instance-" + key + ".lock");
}

InstanceLock::InstanceLock (const juce::File& macRoot)
{
    const auto file = fileFor (macRoot);

    if (! makePrivateFolder (file.getParentDirectory()))
        return;

    lock = std::make_unique<FileLock> (file);

    switch (lock->state())
    {
        case FileLock::State::held:
            current = State::held;
            break;
        case FileLock::State::takenElsewhere:
            current = State::takenElsewhere;
            break;
        case FileLock::State::unavailable:
            current = State::unavailable;
            break;
    }

    // Who holds it, for a person looking into the folder; the lock holds
    // even when this cannot be written.
    if (current == State::held)
        lock->describeHolder (juce::String (::getpid()) + "\n" + realPathOf (macRoot) + "\n");
}

InstanceLock::~InstanceLock() = default;
} // namespace kvl::platform
