#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <sys/types.h>

/** Child processes started directly: the program is named by its absolute
    path and gets its arguments as they are, with no shell and no search path
    in between, so nothing in an argument can change what runs. */
namespace kvl::platform
{
/** Where a child's standard streams come from and go to, and whether it
    leaves this program's session. */
struct ChildOptions
{
    /** Descriptors of this process handed to the child as its standard
        input, output and error; -1 connects the stream to "/dev/null".
        The same descriptor may serve several streams. */
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;

    /** Starts the child in a session of its own, so that it outlives this
        program and its terminal. */
    bool ownSession = false;
};

/** Starts arguments[0], an absolute path, with the remaining arguments and
    this program's environment. The child's process id, or -1 when there
    are no arguments, the path is not absolute or it could not be started
    (missing, not executable). */
pid_t startChild (const juce::StringArray& arguments, const ChildOptions& options = {});

/** How a child ended: its exit status 0-255, or -1 when a signal ended it or
    its status could not be collected. */
struct ChildExit
{
    bool ended = false;
    int exitCode = -1;
};

/** Collects the child if it has ended, without blocking; an interrupted call
    is retried. ended is also true when the child cannot be waited for (it
    is not ours, or was collected already), with exitCode -1. */
ChildExit pollChild (pid_t pid);

/** Blocks until the child ends and collects it. */
ChildExit waitForChild (pid_t pid);

/** Polls the child every pollIntervalMs until it ends, more than timeLimitMs
    have passed, or stop (may be empty) returns true. A child that has not
    ended is left as it is (ended false): the caller kills it or hands it
    to a reaper. */
ChildExit awaitChild (pid_t pid, int timeLimitMs, int pollIntervalMs, const std::function<bool()>& stop = {});

/** Kills the child with SIGKILL and collects it. */
void killChild (pid_t pid);

/** Collects the child on a detached thread once it ends, so that nobody has
    to wait for it and it does not stay a zombie. False when no thread
    could be started: the child is then collected only when this program
    ends. */
bool reapInBackground (pid_t pid);
} // namespace kvl::platform
