#pragma once

#include "platform/FileLock.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The rule that one user runs the program once per emulated Mac.

    The lock is a file in the user's runtime folder ($XDG_RUNTIME_DIR, or a
    folder in the user's cache home when there is none), named after the
    folder that stands for the Mac's "/", and held with flock() for as long as
    the program runs. Another user, or the same user with another root (a
    test, a second build), takes a lock of its own and is not disturbed; the
    kernel drops the lock when the process ends, however it ends. */
namespace kvl::platform
{
class InstanceLock
{
public:
    enum class State
    {
        held, ///< this process holds the lock
        takenElsewhere, ///< another process runs for the same user and root
        unavailable ///< no lock file could be made; nothing is enforced
    };

    /** Tries once, without waiting, to take the lock for `macRoot`. */
    explicit InstanceLock (const juce::File& macRoot);
    ~InstanceLock();

    InstanceLock (const InstanceLock&) = delete;
    InstanceLock& operator= (const InstanceLock&) = delete;

    State state() const { return current; }

    /** The lock file for `macRoot`; the root is named by its real path, so
        two spellings of one folder (a symbolic link, "..") share a lock. */
    static juce::File fileFor (const juce::File& macRoot);

private:
    std::unique_ptr<FileLock> lock;
    State current = State::unavailable;
};
} // namespace kvl::platform
