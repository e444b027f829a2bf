#include "platform/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvl::platform
{
namespace
{
    // A holder may delete the file while another process waits to lock it;
    // the waiter then holds a lock on a file nobody else can find, and tries
    // again on the file now at the path. Each round needs such a race, so a
    // few rounds always suffice.
    constexpr int maximumRounds = 8;

    int lockOnce (int descriptor)
    {
        int locked;

        do
            locked = ::flock (descriptor, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);

        return locked == 0 ? 0 : errno;
    }

    /** Whether the open file is still the one at the path. */
    bool isStillAt (int descriptor, const juce::File& path)
    {
        struct stat opened
        {
        };
        struct stat named
        {
        };

        return ::fstat (descriptor, &opened) == 0 && ::lstat (path.getFullPathName().toRawUTF8(), &named) == 0
               && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }
} // namespace

FileLock::FileLock (const juce::File& file) : path (file)
{
    for (int round = 0; round < maximumRounds; ++round)
    {
        descriptor = ::open (path.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

        if (descriptor < 0)
            return;

        const auto error = lockOnce (descriptor);

        if (error == 0 && isStillAt (descriptor, path))
        {
            current = State::held;
            return;
        }

        ::close (descriptor);
        descriptor = -1;

        if (error != 0)
        {
            current = error == EWOULDBLOCK ? State::takenElsewhere : State::unavailable;
            return;
        }
    }
}

FileLock::~FileLock()
{
    if (descriptor < 0)
        return;

    if (removeFile)
        path.deleteFile();

    ::close (descriptor);
}

bool FileLock::describeHolder (const juce::String& text)
{
    return descriptor >= 0 && ::ftruncate (descriptor, 0) == 0
           && ::pwrite (descriptor, text.toRawUTF8(), text.getNumBytesAsUTF8(), 0) == (ssize_t) text.getNumBytesAsUTF8();
}
} // namespace kvl::platform
