/*
 * replaceFileAtomically creates a hidden temporary file with a random name beside target, and
 * writeAll writes and fsyncs it. rename then moves it onto target, and syncFolder fsyncs the
 * parent folder so that the rename itself reaches the disk. ENOSPC and EDQUOT map to diskFull at
 * any step.
 */
#include "platform/AtomicFile.h"

#include "platform/SecureRandom.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kvl::platform
{
namespace
{
    FileWriteError errorOfWrite (int error)
    {
        return error == ENOSPC || error == EDQUOT ? FileWriteError::diskFull : FileWriteError::writeFailed;
    }

    FileWriteError writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto written = ::write (fd, data, size);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return errorOfWrite (errno);
            }

            data += written;
            size -= (size_t) written;
        }

        // Space is often found missing only when the data reach the disk.
        if (::fsync (fd) != 0)
            return errorOfWrite (errno);

        return FileWriteError::none;
    }

    void syncFolder (const juce::File& folder)
    {
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }
} // namespace

FileWriteError replaceFileAtomically (const juce::File& target, const void* data, size_t size)
{
    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory() && ! folder.createDirectory())
        return FileWriteError::cannotCreate;

    // With O_EXCL below, a file that already has this name makes the open fail instead of being
    // reused; an empty suffix means no random digits were obtained, so the name could not be made
    // unique.
    const auto suffix = randomUuidDigits();

    if (suffix.isEmpty())
        return FileWriteError::cannotCreate;

    // A target "state.json" gets ".state.json-<digits>.tmp" in the same folder, so the rename
    // stays within one file system.
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + "-" + suffix + ".tmp");
    const auto fd = ::open (temporary.getFullPathName().toRawUTF8(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);

    if (fd < 0)
        return errno == ENOSPC || errno == EDQUOT ? FileWriteError::diskFull : FileWriteError::cannotCreate;

    auto outcome = writeAll (fd, static_cast<const char*> (data), size);

    // The close error counts only when the write succeeded, so the first failure is the one
    // reported.
    if (::close (fd) != 0 && outcome == FileWriteError::none)
        outcome = errorOfWrite (errno);

    if (outcome == FileWriteError::none
        && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        outcome = FileWriteError::cannotReplace;

    if (outcome != FileWriteError::none)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return outcome;
    }

    // A failure to sync the folder is ignored: the new file is already in place.
    syncFolder (folder);
    return FileWriteError::none;
}
} // namespace kvl::platform
