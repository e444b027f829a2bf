#pragma once

#include <juce_core/juce_core.h>

namespace kvl::platform
{
/** An exclusive lock between processes on a lock file, held with flock()
    for as long as the object lives; the kernel drops it when the process
    ends, however it ends. The file is opened close-on-exec, so programs
    this one starts never keep it. */
class FileLock
{
public:
    enum class State
    {
        held, ///< this object holds the lock
        takenElsewhere, ///< another holder has it
        unavailable ///< the lock file could not be made; nothing is enforced
    };

    /** Tries once, without waiting. `file` is created (0600) when missing;
        a symbolic link in its place is refused. */
    explicit FileLock (const juce::File& file);

    /** Releases the lock, deleting the file first when asked to. */
    ~FileLock();

    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

    State state() const { return current; }
    bool isHeld() const { return current == State::held; }

    /** Deletes the lock file before the lock is released, so that none is
        left behind. A holder that comes later makes a new file. */
    void removeOnRelease() { removeFile = true; }

    /** Replaces the lock file's content (who holds it, for a person looking
        into the folder); false when it cannot be written. */
    bool describeHolder (const juce::String& text);

private:
    juce::File path;
    int descriptor = -1;
    State current = State::unavailable;
    bool removeFile = false;
};
} // namespace kvl::platform
