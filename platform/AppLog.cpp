/*
 * Lines passed to appLog are stamped, flattened by oneLogLine and pushed onto the queue of a
 * LogWriter. The writer's own thread swaps that queue out under its mutex and appends each line
 * through a RotatingLog with the mutex released. The current writer is a shared pointer guarded by
 * writerLock: openAppLog replaces it and closeAppLog clears it, and each then flushes the old
 * writer for up to two seconds before its destructor stops and joins the thread. RotatingLog takes
 * an flock on "<name>.lock" for every append, so programs sharing the folder rotate and append one
 * at a time.
 */
#include "platform/AppLog.h"

#include "platform/UntrustedJson.h"

#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kvl::platform
{
namespace
{
    constexpr int maxLineCharacters = 4000;
    constexpr const char* logName = "kvl-software-center";

    // Lines wait for the writer thread in memory; a disk that stalls must
    // not make the queue grow without end.
    constexpr size_t maxQueuedLines = 10000;

    /** Holds an exclusive lock on a file for its lifetime; invalid when
        the file could not be opened. */
    class FileLock
    {
    public:
        // Opens the lock file, creating it owner-only and never through a symbolic link, then
        // blocks until the exclusive lock is granted, retrying when a signal interrupts the wait;
        // a failed open leaves fd negative, which held() reports.
        explicit FileLock (const juce::File& file)
            : fd (::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
        {
            if (fd >= 0)
                while (::flock (fd, LOCK_EX) != 0 && errno == EINTR)
                {
                }
        }

        ~FileLock()
        {
            if (fd >= 0)
                ::close (fd); // closing releases the lock
        }

        bool held() const { return fd >= 0; }

    private:
        int fd;

        JUCE_DECLARE_NON_COPYABLE (FileLock)
    };

    // Uses lstat, so a symbolic link in the log's place is measured itself, not its target; a
    // missing file reads as 0, which append takes as no reason to rotate.
    juce::int64 sizeOf (const juce::File& file)
    {
        struct stat info
        {
        };
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (juce::int64) info.st_size : 0;
    }

    // O_APPEND puts every write at the file's current end, even when another program appended in
    // between. The loop retries on EINTR and stops at an error or a zero-byte write; the result is
    // false when any write or the close failed.
    bool appendBytes (const juce::File& file, const char* data, size_t size)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (fd < 0)
            return false;

        bool written = true;

        while (size > 0 && written)
        {
            const auto count = ::write (fd, data, size);

            if (count < 0 && errno == EINTR)
                continue;

            written = count > 0;

            if (written)
            {
                data += count;
                size -= (size_t) count;
            }
        }

        return ::close (fd) == 0 && written;
    }

    /** The queue of lines and the thread that writes them. */
    class LogWriter
    {
    public:
        explicit LogWriter (const juce::File& folder)
            : log (folder, logName, appLogFileBytes, appLogFileCount),
              thread ([this]
                      { run(); })
        {
        }

        ~LogWriter()
        {
            {
                std::lock_guard<std::mutex> hold (lock);
                stopping = true;
            }

            wake.notify_all();
            thread.join();
        }

        // When maxQueuedLines are already waiting, the new line is dropped rather than making the
        // caller wait.
        void push (juce::String line)
        {
            {
                std::lock_guard<std::mutex> hold (lock);

                if (queue.size() >= maxQueuedLines)
                    return;

                queue.push_back (std::move (line));
            }

            wake.notify_one();
        }

        // Both conditions are needed: run empties the queue before writing the batch, so an empty
        // queue alone does not mean the lines are on disk yet.
        bool flush (int timeoutMs)
        {
            std::unique_lock<std::mutex> hold (lock);
            return drained.wait_for (hold, std::chrono::milliseconds (timeoutMs), [this]
                                     { return queue.empty() && ! writing; });
        }

        juce::Array<juce::File> files() const { return log.files(); }

    private:
        void run()
        {
            std::unique_lock<std::mutex> hold (lock);

            for (;;)
            {
                wake.wait (hold, [this]
                           { return stopping || ! queue.empty(); });

                // The wait also returns when stopping is set but lines are still queued, so these
                // are written first; only a stop with an empty queue ends the thread, and nothing
                // queued is lost on destruction.
                if (queue.empty())
                    return;

                // Taking the whole batch lets push keep adding lines while the disk is written
                // without the mutex held.
                std::deque<juce::String> lines;
                lines.swap (queue);
                writing = true;
                hold.unlock();

                for (const auto& line : lines)
                    log.append (line);

                hold.lock();
                writing = false;
                drained.notify_all();
            }
        }

        const RotatingLog log;
        std::mutex lock;
        std::condition_variable wake, drained;
        std::deque<juce::String> queue;
        bool stopping = false;
        bool writing = false;
        std::thread thread;
    };

    // Callers take a copy of the shared pointer, so a writer replaced or cleared meanwhile stays
    // alive until their push returns.
    std::mutex writerLock;
    std::shared_ptr<LogWriter> writer;

    std::shared_ptr<LogWriter> currentWriter()
    {
        std::lock_guard<std::mutex> hold (writerLock);
        return writer;
    }
} // namespace

juce::File appLogFolder()
{
    auto stateHome = environmentText ("XDG_STATE_HOME");

    if (! juce::File::isAbsolutePath (stateHome))
        stateHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state").getFullPathName();

    return juce::File (stateHome).getChildFile ("kvl-software-center/logs");
}

// Each character below 0x20 and DEL become a space, so "a\nb\tc" gives "a b c"; counting stops at
// 4000 characters, and the preallocation is only a size hint.
juce::String oneLogLine (const juce::String& text)
{
    juce::String line;
    line.preallocateBytes ((size_t) juce::jmin (text.length(), maxLineCharacters) + 1);
    int count = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty() && count < maxLineCharacters; ++count)
    {
        const auto c = p.getAndAdvance();
        line += (c < 0x20 || c == 0x7f) ? (juce::juce_wchar) ' ' : c;
    }

    return line;
}

//==============================================================================
RotatingLog::RotatingLog (juce::File logFolder, juce::String logName, juce::int64 maxBytes, int fileCount)
    : folder (std::move (logFolder)),
      name (std::move (logName)),
      maxFileBytes (juce::jmax ((juce::int64) 1, maxBytes)),
      maxFiles (juce::jmax (1, fileCount))
{
}

// Number 0 is "<name>.log", number 2 is "<name>.2.log".
juce::File RotatingLog::fileNumber (int number) const
{
    return folder.getChildFile (number == 0 ? name + ".log" : name + "." + juce::String (number) + ".log");
}

// With five files: "<name>.4.log" is deleted, then 3 moves to 4, 2 to 3, 1 to 2 and 0 to 1, oldest
// first so no rename lands on a file not yet moved; a missing number only fails its rename. With
// one file, "<name>.log" itself is deleted.
void RotatingLog::rotate() const
{
    fileNumber (maxFiles - 1).deleteFile();

    for (int number = maxFiles - 2; number >= 0; --number)
        ::rename (fileNumber (number).getFullPathName().toRawUTF8(), fileNumber (number + 1).getFullPathName().toRawUTF8());
}

// Rotation happens only when the current file is not empty, so one line as large as maxFileBytes
// still goes into a fresh file. With the 1048576-byte limit, a file at 1048500 bytes and a
// 100-byte line rotates first.
bool RotatingLog::append (const juce::String& line) const
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    // The lock covers the size check, the rotation and the write together, so two programs cannot
    // both see a full file and rotate twice.
    const FileLock held (folder.getChildFile (name + ".lock"));

    if (! held.held())
        return false;

    auto bytes = line.toStdString() + "\n";

    if ((juce::int64) bytes.size() > maxFileBytes)
        bytes.resize ((size_t) maxFileBytes);

    const auto current = fileNumber (0);
    const auto size = sizeOf (current);

    if (size > 0 && size + (juce::int64) bytes.size() > maxFileBytes)
        rotate();

    return appendBytes (current, bytes.data(), bytes.size());
}

juce::Array<juce::File> RotatingLog::files() const
{
    juce::Array<juce::File> existing;

    for (int number = 0; number < maxFiles; ++number)
        if (fileNumber (number).existsAsFile())
            existing.add (fileNumber (number));

    return existing;
}

//==============================================================================
void openAppLog (const juce::File& folder)
{
    // The new writer is installed before the old one is flushed, so lines logged in between go to
    // the new folder; the old writer is joined when its last copy is released.
    auto opened = std::make_shared<LogWriter> (folder);
    std::shared_ptr<LogWriter> previous;

    {
        std::lock_guard<std::mutex> hold (writerLock);
        previous = std::exchange (writer, std::move (opened));
    }

    if (previous != nullptr)
        previous->flush (2000);
}

void closeAppLog()
{
    std::shared_ptr<LogWriter> closing;

    {
        std::lock_guard<std::mutex> hold (writerLock);
        closing = std::exchange (writer, nullptr);
    }

    if (closing != nullptr)
        closing->flush (2000);
}

void appLog (const juce::String& text)
{
    if (const auto current = currentWriter())
        current->push (juce::Time::getCurrentTime().toISO8601 (true) + " " + oneLogLine (text));
}

// With no log open there is nothing to wait for, so this gives true.
bool flushAppLog (int timeoutMs)
{
    const auto current = currentWriter();
    return current == nullptr || current->flush (timeoutMs);
}

juce::Array<juce::File> appLogFiles()
{
    if (const auto current = currentWriter())
        return current->files();

    return RotatingLog (appLogFolder(), logName, appLogFileBytes, appLogFileCount).files();
}
} // namespace kvl::platform
