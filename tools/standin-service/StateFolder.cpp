/*
 * Supplies the state folder's default location and replaces whole files by writing a temporary
 * file and renaming it. It also holds an exclusive advisory lock on a file in the folder to mark
 * which process owns it.
 */
#include "StateFolder.h"

#include "Crypto.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kvl::standin
{
juce::File defaultStateFolder()
{
    const auto* stateHome = std::getenv ("XDG_STATE_HOME");

    const auto base = stateHome != nullptr && juce::File::isAbsolutePath (stateHome)
                          ? juce::File (stateHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state");

    return base.getChildFile ("kvl-standin-service");
}

juce::Result writeFileAtomically (const juce::File& file, std::string_view content, int mode)
{
    // The random suffix gives each writer its own temporary file in the same folder, so concurrent
    // writers do not clash and the rename stays on one file system.
    const auto temporary = file.getSiblingFile (file.getFileName() + ".tmp-" + juce::String (randomHex (8)));
    const auto path = temporary.getFullPathName();

    // O_EXCL fails instead of reusing an existing file. The mode applies only at creation and is
    // still reduced by the umask.
    const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t> (mode));

    if (fd < 0)
        return juce::Result::fail ("cannot create " + path + ": " + juce::String (std::strerror (errno)));

    size_t written = 0;

    while (written < content.size())
    {
        const auto count = ::write (fd, content.data() + written, content.size() - written);

        if (count < 0 && errno == EINTR)
            continue;

        // Any other error, or a write of zero bytes, stops the loop; the short count then fails
        // the completeness check.
        if (count <= 0)
            break;

        written += static_cast<size_t> (count);
    }

    // fsync runs before the rename so that the final name never points at content that has not yet
    // reached the disk.
    const auto complete = written == content.size() && ::fsync (fd) == 0;
    ::close (fd);

    // On failure the temporary file is removed, and the target keeps its old content.
    if (! complete || ::rename (path.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        const auto error = juce::String (std::strerror (errno));
        temporary.deleteFile();
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " + error);
    }

    return juce::Result::ok();
}

StateLock::StateLock (const juce::File& folder)
{
    const auto path = folder.getChildFile ("service.lock").getFullPathName();
    descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    // LOCK_NB makes a second instance fail at once instead of waiting. The lock lasts as long as
    // the descriptor, and a descriptor of -1 reads as not held.
    if (descriptor >= 0 && ::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }
}

StateLock::~StateLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}
} // namespace kvl::standin
