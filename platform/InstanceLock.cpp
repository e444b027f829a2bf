#include "platform/InstanceLock.h"

#include "platform/ChildPath.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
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

    // Close-on-exec: the installer tools and the update hand-off script
    // this program starts must not keep the lock after it ends.
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (descriptor < 0)
        return;

    int locked;

    do
        locked = ::flock (descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);

    if (locked != 0)
    {
        current = errno == EWOULDBLOCK ? State::takenElsewhere : State::unavailable;
        ::close (descriptor);
        descriptor = -1;
        return;
    }

    current = State::held;

    // Who holds it, for a person looking into the folder; the lock holds
    // even when this cannot be written.
    const auto owner = juce::String (::getpid()) + "\n" + realPathOf (macRoot) + "\n";

    if (::ftruncate (descriptor, 0) == 0 && ::write (descriptor, owner.toRawUTF8(), owner.getNumBytesAsUTF8()) < 0)
        return;
}

InstanceLock::~InstanceLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}
} // namespace kvl::platform
