/*
 * Starts a program with posix_spawn and collects it with waitpid. startChild turns the arguments
 * into a null-terminated argv and routes the three standard streams through StreamSources. The
 * returned pid then goes to one of the collectors: pollChild does not block, waitForChild blocks,
 * awaitChild polls until a deadline, killChild kills and then collects, and reapInBackground
 * collects on a detached thread.
 */
#include "platform/ChildProcess.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace kvl::platform
{
namespace
{
    /** Copies of the caller's descriptors above the standard three, closed
        on exec. The child takes its streams from these, so a descriptor
        that is itself 0, 1 or 2, or one that serves several streams, is
        never overwritten before it is read. */
    class StreamSources
    {
    public:
        explicit StreamSources (const ChildOptions& options)
            : wanted { options.standardInput, options.standardOutput, options.standardError }
        {
            for (size_t i = 0; i < wanted.size(); ++i)
            {
                if (wanted[i] < 0)
                    continue;

                // The copy gets the lowest free descriptor of at least 3. A later dup2 onto 0, 1
                // or 2 therefore never overwrites a source still to be read. For example, output
                // and error both set to 1 give two copies at 3 or above, each then duplicated onto
                // its stream.
                copies[i] = ::fcntl (wanted[i], F_DUPFD_CLOEXEC, 3);
                // One failed copy makes addTo refuse, so no child starts with a stream going
                // somewhere else.
                ok = ok && copies[i] >= 0;
            }
        }

        ~StreamSources()
        {
            for (const auto fd : copies)
                if (fd >= 0)
                    ::close (fd);
        }

        bool addTo (posix_spawn_file_actions_t& actions) const
        {
            if (! ok)
                return false;

            for (size_t i = 0; i < wanted.size(); ++i)
            {
                const auto target = static_cast<int> (i);
                // The array index doubles as the target descriptor. A stream with no source opens
                // "/dev/null", read-only only for input.
                const auto added = copies[i] >= 0
                                       ? posix_spawn_file_actions_adddup2 (&actions, copies[i], target)
                                       : posix_spawn_file_actions_addopen (&actions, target, "/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);

                if (added != 0)
                    return false;
            }

            return true;
        }

    private:
        std::array<int, 3> wanted;
        std::array<int, 3> copies { -1, -1, -1 };
        bool ok = true;

        JUCE_DECLARE_NON_COPYABLE (StreamSources)
    };

    ChildExit exitOf (int status)
    {
        // A child ended by a signal gives -1, because only a normal exit carries a status.
        return { true, WIFEXITED (status) ? WEXITSTATUS (status) : -1 };
    }

    ChildExit collect (pid_t pid, int options)
    {
        for (;;)
        {
            int status = 0;
            const auto result = ::waitpid (pid, &status, options);

            // A result of 0 comes only with WNOHANG while the child runs. EINTR is retried, and
            // any other error (no such child) counts as ended with -1.
            if (result == pid)
                return exitOf (status);

            if (result == 0)
                return {};

            if (errno != EINTR)
                return { true, -1 };
        }
    }
} // namespace

pid_t startChild (const juce::StringArray& arguments, const ChildOptions& options)
{
    // A relative name is refused here, since posix_spawn would resolve it against the current
    // folder.
    if (arguments.isEmpty() || ! arguments[0].startsWithChar ('/'))
        return -1;

    std::vector<std::string> storage;

    for (const auto& argument : arguments)
        storage.emplace_back (argument.toStdString());

    std::vector<char*> argv;

    // argv points into storage, which must outlive the posix_spawn call.
    for (auto& argument : storage)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    const StreamSources sources (options);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    if (posix_spawn_file_actions_init (&actions) != 0)
        return -1;

    if (posix_spawnattr_init (&attributes) != 0)
    {
        posix_spawn_file_actions_destroy (&actions);
        return -1;
    }

    pid_t pid = -1;
    // The && stops at the first failed step, leaving pid at -1.
    const auto prepared = sources.addTo (actions)
                          && (! options.ownSession || posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID) == 0);

    // posix_spawn, not posix_spawnp: no search path. Unlike fork and exec it
    // reports a program that cannot be run as a failure to start.
    if (! prepared || posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

ChildExit pollChild (pid_t pid)
{
    return collect (pid, WNOHANG);
}

ChildExit waitForChild (pid_t pid)
{
    return collect (pid, 0);
}

ChildExit awaitChild (pid_t pid, int timeLimitMs, int pollIntervalMs, const std::function<bool()>& stop)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (;;)
    {
        // Polling comes before the time check, so a child that has already ended is reported even
        // with a zero limit.
        if (const auto polled = pollChild (pid); polled.ended)
            return polled;

        if (juce::Time::getMillisecondCounterHiRes() - start > timeLimitMs || (stop && stop()))
            return {};

        juce::Thread::sleep (pollIntervalMs);
    }
}

void killChild (pid_t pid)
{
    ::kill (pid, SIGKILL);
    // Collecting after the kill keeps the child from staying a zombie.
    waitForChild (pid);
}

bool reapInBackground (pid_t pid)
{
    try
    {
        std::thread ([pid]
                     { waitForChild (pid); })
            .detach();
        return true;
    }
    catch (const std::system_error&)
    {
        // std::thread throws system_error when no thread can be started.
        return false;
    }
}
} // namespace kvl::platform
