/*
 * Starts an external program with a chosen environment and watches its lifetime, memory and paint
 * markers. Environment merges this process's variables with the set and remove changes, and the
 * constructor spawns the program through the PATH with standard output discarded and standard
 * error piped to a reader thread. That thread turns complete lines into marker times, in
 * milliseconds from the start stamp, under a mutex it shares with markers(). running() reaps the
 * child at most once and remembers that it ended. The destructor asks the child to stop, escalates
 * to SIGKILL, then stops and joins the reader and only then closes the pipe.
 */
#include "tools/bench-support/ChildProgram.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvl::bench
{
Environment& Environment::set (const std::string& name, const std::string& value)
{
    changes[name] = value;
    return *this;
}

Environment& Environment::remove (const std::string& name)
{
    changes[name] = std::nullopt;
    return *this;
}

std::vector<std::string> Environment::entries() const
{
    std::vector<std::string> result;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);

        // An entry whose name has a change is dropped here; an entry without '=' is compared as a
        // whole name.
        if (changes.find (text.substr (0, text.find ('='))) == changes.end())
            result.push_back (text);
    }

    // Set values follow the inherited entries in name order; removed names (nullopt) end up
    // absent.
    for (const auto& [name, value] : changes)
        if (value.has_value())
            result.push_back (name + "=" + *value);

    return result;
}

ChildProgram::ChildProgram (const std::vector<std::string>& arguments, const Environment& environment)
{
    int pipeEnds[2];

    // On failure id stays -1 and no reader thread exists, so started() is false and the destructor
    // has nothing to stop or join.
    if (arguments.empty() || ::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return;

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    // The strings must live until the spawn, since envp points into their buffers.
    auto entries = environment.entries();
    std::vector<char*> envp, argv;

    for (auto& entry : entries)
        envp.push_back (entry.data());

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    envp.push_back (nullptr);
    argv.push_back (nullptr);
    startMicroseconds = platform::monotonicMicroseconds();

    // posix_spawnp searches the PATH for argv[0] unless it contains a slash.
    if (::posix_spawnp (&id, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        id = -1;

    ::posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    // The write end is already closed in this process, so the reader sees end of file once the
    // child's copies close.
    errorOutput = pipeEnds[0];
    reader = std::thread ([this]
                          { readErrorOutput(); });
}

ChildProgram::~ChildProgram()
{
    if (running())
    {
        ::kill (id, SIGTERM);

        // 50 waits of 100 ms give the child up to five seconds to exit after SIGTERM.
        for (int i = 0; i < 50 && running(); ++i)
            ::usleep (100 * 1000);

        if (running())
        {
            ::kill (id, SIGKILL);
            ::waitpid (id, nullptr, 0);
        }
    }

    // Set only after the child is gone, so the reader keeps draining until then and quits within
    // one 50 ms poll.
    stopping = true;

    if (reader.joinable())
        reader.join();

    if (errorOutput >= 0)
        ::close (errorOutput);
}

void ChildProgram::readErrorOutput()
{
    std::string pending;
    char buffer[4096];

    // Polled with a short wait, so that a child's own child that keeps the
    // pipe open cannot hold up the end.
    while (! stopping)
    {
        pollfd watched { errorOutput, POLLIN, 0 };

        // A timeout or poll error just loops back to check stopping.
        if (::poll (&watched, 1, 50) <= 0)
            continue;

        const auto got = ::read (errorOutput, buffer, sizeof (buffer));

        if (got <= 0)
            return;

        pending.append (buffer, (size_t) got);

        // Only complete lines are parsed; a partial line stays in pending until its newline
        // arrives.
        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
        {
            if (const auto marker = platform::parsePaintMarker (std::string_view (pending).substr (0, end)))
            {
                const std::scoped_lock guard (lock);
                // emplace keeps the first time seen for a name. A marker stamped 12345 µs after
                // the start is stored as 12.345 ms.
                seen.emplace (marker->name, (double) (marker->microseconds - startMicroseconds) / 1000.0);
            }

            pending.erase (0, end + 1);
        }
    }
}

std::map<std::string, double> ChildProgram::markers() const
{
    const std::scoped_lock guard (lock);
    return seen;
}

std::optional<long> ChildProgram::peakResidentKiB() const
{
    // With id -1, or once the process is reaped, the file does not open and the loop yields
    // nothing.
    std::ifstream status ("/proc/" + std::to_string (id) + "/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));

    return std::nullopt;
}

bool ChildProgram::running() const
{
    // Once reaped, the id may name another process: it is never looked at again.
    if (id > 0 && ! ended)
        ended = ::waitpid (id, nullptr, WNOHANG) != 0;

    return id > 0 && ! ended;
}
} // namespace kvl::bench
