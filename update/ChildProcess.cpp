#include "update/UpdateDetail.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace kvl::update::detail
{
namespace
{
    // posix_spawn takes the program's path as it is (no search path) and
    // reports a program that cannot be run, unlike fork and exec.
    class Spawn
    {
    public:
        explicit Spawn (bool ownSession)
        {
            posix_spawn_file_actions_init (&actions);
            posix_spawnattr_init (&attributes);

            for (const auto fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
                posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);

            if (ownSession)
                posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);
        }

        ~Spawn()
        {
            posix_spawn_file_actions_destroy (&actions);
            posix_spawnattr_destroy (&attributes);
        }

        /** The child's id, or -1 when it could not be started. */
        pid_t start (const juce::File& executable, const juce::StringArray& arguments)
        {
            const auto path = executable.getFullPathName();
            std::vector<char*> argv;
            argv.push_back (const_cast<char*> (path.toRawUTF8()));

            for (const auto& argument : arguments)
                argv.push_back (const_cast<char*> (argument.toRawUTF8()));

            argv.push_back (nullptr);

            pid_t pid = -1;

            if (posix_spawn (&pid, path.toRawUTF8(), &actions, &attributes, argv.data(), environ) != 0)
                return -1;

            return pid;
        }

    private:
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;

        JUCE_DECLARE_NON_COPYABLE (Spawn)
    };

    // True once the child has ended, with its status filled in.
    bool reap (pid_t pid, int options, int& status)
    {
        for (;;)
        {
            const auto result = ::waitpid (pid, &status, options);

            if (result == pid)
                return true;

            if (result < 0 && errno == EINTR)
                continue;

            return false;
        }
    }
} // namespace

bool runToSuccess (const juce::File& executable, const juce::StringArray& arguments, int timeoutMs)
{
    const auto pid = Spawn (false).start (executable, arguments);

    if (pid < 0)
        return false;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    int status = 0;

    while (! reap (pid, WNOHANG, status))
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            ::kill (pid, SIGKILL);
            reap (pid, 0, status);
            return false;
        }

        juce::Thread::sleep (10);
    }

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

bool startDetached (const juce::File& executable, const juce::StringArray& arguments)
{
    const auto pid = Spawn (true).start (executable, arguments);

    if (pid < 0)
        return false;

    // Nobody waits for the outcome, but the finished child must not be
    // left as a zombie while this program still runs.
    std::thread ([pid]
                 { int status = 0; reap (pid, 0, status); })
        .detach();
    return true;
}
} // namespace kvl::update::detail
