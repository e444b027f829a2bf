#pragma once

#include <juce_core/juce_core.h>

/** The program's own log: a few rotating text files in the user's log folder
    (on macOS "~/Library/Logs/KVL Software Center"; here the XDG state
    folder), so that a failure can be explained after the fact without
    hunting for installer logs. It holds outcomes and addresses, never
    secrets: callers pass only what may be read by anyone the user sends the
    log to. */
namespace kvl::platform
{
/** "kvl-software-center/logs" in $XDG_STATE_HOME (an absolute value), else
    in ~/.local/state. */
juce::File appLogFolder();

/** The program's log keeps at most this many files of at most this size. */
inline constexpr juce::int64 appLogFileBytes = 1048576;
inline constexpr int appLogFileCount = 5;

/** The text as one log line: line breaks and other control characters
    become spaces (no entry can forge another), and a very long text is cut. */
juce::String oneLogLine (const juce::String& text);

/** Lines appended to "<name>.log" in a folder; when the next line would make
    it larger than maxFileBytes it becomes "<name>.1.log", the older ones move
    up one number and the oldest beyond maxFiles is deleted. Several
    programs may append to the same folder at once (a lock file orders them).
    Nothing is thrown: a folder that cannot be made or written loses the
    lines. */
class RotatingLog
{
public:
    RotatingLog (juce::File folder, juce::String name, juce::int64 maxFileBytes, int maxFiles);

    /** Appends the line and a line break; false when it was not written. */
    bool append (const juce::String& line) const;

    /** The files that exist, newest first. */
    juce::Array<juce::File> files() const;

private:
    juce::File fileNumber (int number) const;
    void rotate() const;

    juce::File folder;
    juce::String name;
    juce::int64 maxFileBytes;
    int maxFiles;
};

/** Starts the program's log in folder. Until then (and after closeAppLog)
    lines are dropped, so tests and previews write nothing unless they ask.
    Lines are written by a thread of the log's own, so no caller waits for
    the disk; a folder that cannot be written only loses them. */
void openAppLog (const juce::File& folder = appLogFolder());

/** Writes what is queued (waiting a bounded time), stops the log's thread
    and joins it. */
void closeAppLog();

/** Appends a line, stamped with the local time, to the program's log when
    it is open. Thread-safe; never blocks on the disk. */
void appLog (const juce::String& text);

/** Waits (at most timeoutMs) until every line logged so far is written;
    true when it was. */
bool flushAppLog (int timeoutMs = 2000);

/** The program's log files, newest first: those of the open log, or, while
    it is closed, those in appLogFolder(). */
juce::Array<juce::File> appLogFiles();
} // namespace kvl::platform
