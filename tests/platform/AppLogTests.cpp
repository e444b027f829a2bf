/*
 * Tests the logging and file-writing helpers. A RotatingLog is pushed well past its limits and
 * checked for file count, file size and an unbroken run of the newest lines. oneLogLine is checked
 * for flattening control characters and capping length. The process-wide app log is opened,
 * written, flushed, listed and closed in that order. replaceFileAtomically is checked for whole
 * replacement and for leaving a blocked location untouched. Each case works in a fresh temporary
 * folder that a Scratch value deletes when the case ends.
 */
#include "platform/AppLog.h"
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using kvl::platform::RotatingLog;

// A random Uuid in the name keeps the folders of separate cases and runs apart in the shared
// temporary directory.
juce::File freshFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kvl-log-test-" + juce::Uuid().toString());
}

/** Removes a folder when the test ends. */
struct Scratch
{
    ~Scratch() { folder.deleteRecursively(); }
    juce::File folder = freshFolder();
};

TEST (RotatingLog, KeepsAtMostItsFilesOfAtMostTheirSizeAndTheNewestLines)
{
    Scratch scratch;
    // At most 100 bytes per file and three files: 200 lines of at least eight characters each far
    // exceed that, so rotation and dropping the oldest file both happen many times.
    const RotatingLog log (scratch.folder, "test", 100, 3);

    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (log.append ("line " + juce::String (i).paddedLeft ('0', 3)));

    const auto files = log.files();
    ASSERT_EQ (files.size(), 3);
    // files() lists the current file first and the oldest rotated file last.
    EXPECT_EQ (files[0].getFileName(), "test.log");
    EXPECT_EQ (files[2].getFileName(), "test.2.log");
    EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFiles, false, "*.log").size(), 3);

    juce::StringArray kept;

    // Walking from the last file to the first reads oldest to newest, so kept should run in order.
    for (int i = files.size(); --i >= 0;)
    {
        EXPECT_LE (files[i].getSize(), 100);
        kept.addLines (files[i].loadFileAsString().trimEnd());
    }

    // The newest lines, oldest first, without a gap.
    ASSERT_GT (kept.size(), 20);
    EXPECT_EQ (kept[kept.size() - 1], "line 199");

    for (int i = 1; i < kept.size(); ++i)
        EXPECT_EQ (kept[i].getTrailingIntValue(), kept[i - 1].getTrailingIntValue() + 1) << kept[i];
}

TEST (RotatingLog, EachEntryIsOneLine)
{
    // Each pair is an input and the single line expected from it. Line ends and tabs become
    // spaces, one space per character, and the escape byte is removed while its printable tail
    // stays.
    const std::pair<const char*, const char*> cases[] {
        { "plain", "plain" },
        { "two\nlines", "two lines" },
        { "forged\r\n2026-12-14T09:12:00 sign-in", "forged  2026-12-14T09:12:00 sign-in" },
        { "tab\tand\x1b[31mescape", "tab and [31mescape" },
    };

    for (const auto& [text, line] : cases)
        EXPECT_EQ (kvl::platform::oneLogLine (text), line);

    // Ten thousand characters are cut to 4000.
    EXPECT_EQ (kvl::platform::oneLogLine (juce::String::repeatedString ("x", 10000)).length(), 4000);
}

// A log folder that cannot exist (a file holds its name) loses the lines and
// nothing else: logging, waiting for the log and closing it all return.
TEST (AppLog, AFolderThatCannotBeWrittenLeavesTheProgramRunning)
{
    Scratch scratch;
    // Text written where the folder should be turns its path into a file, so nothing can be
    // created beneath it.
    ASSERT_TRUE (scratch.folder.replaceWithText ("a file, not a folder"));
    const auto logFolder = scratch.folder.getChildFile ("logs");

    EXPECT_FALSE (RotatingLog (logFolder, "test", 1000, 2).append ("lost"));

    kvl::platform::openAppLog (logFolder);

    for (int i = 0; i < 100; ++i)
        kvl::platform::appLog ("line");

    // Flushing still reports success after every write failed, and no log files are listed.
    EXPECT_TRUE (kvl::platform::flushAppLog());
    EXPECT_TRUE (kvl::platform::appLogFiles().isEmpty());
    kvl::platform::closeAppLog();
    EXPECT_TRUE (scratch.folder.existsAsFile());
}

TEST (AppLog, LinesFromManyThreadsArriveWholeAndStamped)
{
    Scratch scratch;
    kvl::platform::openAppLog (scratch.folder);

    std::vector<std::thread> threads;

    // Four threads write 200 lines each with no locking of their own, so torn or interleaved lines
    // would break the checks below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t]
                              {
                                  for (int i = 0; i < 200; ++i)
                                      kvl::platform::appLog ("thread " + juce::String (t) + " line " + juce::String (i)); });

    for (auto& thread : threads)
        thread.join();

    ASSERT_TRUE (kvl::platform::flushAppLog());
    const auto files = kvl::platform::appLogFiles();
    kvl::platform::closeAppLog();

    ASSERT_EQ (files.size(), 1);
    juce::StringArray lines;
    lines.addLines (files[0].loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 800);

    for (const auto& line : lines)
    {
        // Each line must start with an ISO 8601 stamp that parses to a recent year, then a space
        // and the text as given.
        EXPECT_GE (juce::Time::fromISO8601 (line.upToFirstOccurrenceOf (" ", false, false)).getYear(), 2024) << line;
        EXPECT_TRUE (line.fromFirstOccurrenceOf (" ", false, false).startsWith ("thread ")) << line;
    }

    // Every 50th line of each thread must appear exactly once, neither lost nor duplicated.
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 200; i += 50)
            EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [&] (const juce::String& line)
                                      { return line.endsWith (" thread " + juce::String (t) + " line " + juce::String (i)); }),
                       1);
}

TEST (AtomicFile, ReplacesWholeOrLeavesEverythingAsItWas)
{
    Scratch scratch;
    // The folder deep does not exist yet, so the first write must create it.
    const auto target = scratch.folder.getChildFile ("deep/file.json");

    ASSERT_EQ (kvl::platform::replaceFileAtomically (target, "first", 5), kvl::platform::FileWriteError::none);
    ASSERT_EQ (kvl::platform::replaceFileAtomically (target, "second", 6), kvl::platform::FileWriteError::none);
    EXPECT_EQ (target.loadFileAsString(), "second");
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // A leftover temporary file would show up as a dot-named file here.
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file is left";

    const auto blocked = scratch.folder.getChildFile ("plain");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    // The parent is a plain file, so creation fails with cannotCreate and the file keeps its text.
    EXPECT_EQ (kvl::platform::replaceFileAtomically (blocked.getChildFile ("file.json"), "data", 4), kvl::platform::FileWriteError::cannotCreate);
    EXPECT_EQ (blocked.loadFileAsString(), "x");
}
} // namespace
