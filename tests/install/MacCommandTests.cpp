/*
 * Exercises kvl::detail::executeMacCommand, which runs an argument list directly without a shell.
 * It writes stdout and stderr together to a new log file and returns the exit code, a stillRunning
 * flag and the output text. Each test writes small /bin/sh scripts into a fresh temporary folder.
 * Scripts that need to be watched write their process id to a "pid" file, so the test can check
 * through /proc that the process has gone. The cases cover finished commands, commands that must
 * not start, time limits, cancellation, and leaveRunning mode.
 */
#include "install/MacPackageInstaller.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using kvl::detail::executeMacCommand;
using kvl::test::waitUntil;
using kvl::test::writeScript;

class MacCommand : public testing::Test
{
protected:
    // gtest builds a new fixture for every test, so each test gets its own UUID-named folder.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kvl-command-test-" + juce::Uuid().toString());

    void SetUp() override { ASSERT_TRUE (folder.createDirectory().wasOk()); }
    void TearDown() override { folder.deleteRecursively (false); }

    juce::File log (const juce::String& name = "command.log") const { return folder.getChildFile (name); }

    /** The process id a script wrote with "echo $$ > pid". */
    int scriptPid() const
    {
        // A missing or still-empty pid file reads as 0, so polling continues until the script has
        // written a positive id.
        int pid = 0;
        waitUntil ([&]
                   { return (pid = folder.getChildFile ("pid").loadFileAsString().getIntValue()) > 0; });
        return pid;
    }

    // A false result after the command has ended therefore means the parent never waited for it.
    static bool processGone (int pid)
    {
        // A child that ended but was not waited for stays listed as a zombie.
        return ! juce::File ("/proc/" + juce::String (pid)).exists();
    }
};

TEST_F (MacCommand, ExitStatusAndOutputOfFinishedCommands)
{
    struct Case
    {
        const char* body;
        juce::StringArray extraArguments;
        int exitCode;
        juce::String output;
    };

    const std::vector<Case> cases {
        { "exit 0", {}, 0, "" },
        { "echo out; echo err >&2; exit 3", {}, 3, "out\nerr\n" },
        { "exit 255", {}, 255, "" },
        { "kill -9 $$", {}, -1, "" },
        // Standard input is empty, never the caller's.
        { "read line; echo \"read=$?\"", {}, 0, "read=1\n" },
        // Arguments arrive exactly as given: no shell ever sees them.
        { "printf '%s|' \"$@\"", { "a b", "it's", "\"q\"", "$HOME;rm -rf x", "`id`" }, 0, "a b|it's|\"q\"|$HOME;rm -rf x|`id`|" },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        const auto script = writeScript (folder, "script" + juce::String (index), c.body);
        juce::StringArray arguments { script.getFullPathName() };
        arguments.addArray (c.extraArguments);

        const auto logFile = log ("case" + juce::String (index++) + ".log");
        // leaveRunning is false and there is no cancellation callback, so every case runs to
        // completion.
        const auto result = executeMacCommand (arguments, logFile, false, {});

        EXPECT_EQ (result.exitCode, c.exitCode) << c.body;
        EXPECT_FALSE (result.stillRunning) << c.body;
        EXPECT_EQ (result.output, c.output) << c.body;

        struct stat info
        {
        };
        // lstat looks at the log entry itself, so a link would show its own mode rather than that
        // of its target.
        ASSERT_EQ (::lstat (logFile.getFullPathName().toRawUTF8(), &info), 0);
        // Only the permission bits are compared; the log must be readable and writable by its
        // owner alone.
        EXPECT_EQ (info.st_mode & 0777, 0600u) << c.body;
    }
}

TEST_F (MacCommand, CommandsThatCannotStartReportMinusOne)
{
    const auto marker = folder.getChildFile ("ran");
    // The script's only effect is to create the marker, so its absence at the end shows that no
    // case ran it.
    const auto script = writeScript (folder, "script", "touch '" + marker.getFullPathName() + "'");

    const auto existing = log ("existing.log");
    ASSERT_TRUE (existing.replaceWithText ("earlier run"));
    const auto dangling = log ("dangling.log");
    // The link points at "nowhere", which does not exist. Later the test checks that opening the
    // log did not create that target through the link.
    ASSERT_EQ (::symlink (folder.getChildFile ("nowhere").getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        const char* label;
        juce::StringArray arguments;
        juce::File logFile;
        std::function<bool()> cancelled;
    };

    // Every case has to fail before the script starts: no arguments, an unusable log file,
    // cancellation already requested, a program given without an absolute path, or a program that
    // does not exist.
    const std::vector<Case> cases {
        { "no arguments", {}, log ("a.log"), {} },
        { "log exists", { script.getFullPathName() }, existing, {} },
        { "log is a link", { script.getFullPathName() }, dangling, {} },
        { "log folder missing", { script.getFullPathName() }, folder.getChildFile ("missing/x.log"), {} },
        { "cancelled before start", { script.getFullPathName() }, log ("b.log"), []
          { return true; } },
        // Tools are named by absolute path: nothing is looked up in PATH.
        { "bare program name", { "sh", "-c", "exit 0" }, log ("c.log"), {} },
        { "missing program", { folder.getChildFile ("nothing-here").getFullPathName() }, log ("d.log"), {} },
    };

    for (const auto& c : cases)
    {
        const auto result = executeMacCommand (c.arguments, c.logFile, false, c.cancelled);
        EXPECT_EQ (result.exitCode, -1) << c.label;
        EXPECT_FALSE (result.stillRunning) << c.label;
        EXPECT_TRUE (result.output.isEmpty()) << c.label;
    }

    EXPECT_FALSE (marker.exists());
    // The log file that already existed keeps its earlier contents, so an existing log is never
    // overwritten.
    EXPECT_EQ (existing.loadFileAsString(), "earlier run");
    EXPECT_FALSE (folder.getChildFile ("nowhere").exists());
}

TEST_F (MacCommand, TimeOutKillsTheCommand)
{
    // exec keeps the same process id, so the recorded pid belongs to the sleep that has to be
    // killed.
    const auto script = writeScript (folder, "slow", "echo $$ > '" + folder.getChildFile ("pid").getFullPathName() + "'\necho started\nexec sleep 30");

    const auto start = juce::Time::getMillisecondCounter();
    // The limit is 300 ms. Output written before the kill ("started") is still returned, and the
    // time check below shows the call did not wait out the 30-second sleep.
    const auto result = executeMacCommand ({ script.getFullPathName() }, log(), false, {}, 300);

    EXPECT_EQ (result.exitCode, -1);
    EXPECT_FALSE (result.stillRunning);
    EXPECT_EQ (result.output, "started\n");
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 10000u);
    EXPECT_TRUE (processGone (scriptPid()));
}

TEST_F (MacCommand, CancellationWhileRunningKillsTheCommand)
{
    const auto script = writeScript (folder, "slow", "echo $$ > '" + folder.getChildFile ("pid").getFullPathName() + "'\nexec sleep 30");
    const auto pidFile = folder.getChildFile ("pid");

    // The callback returns true once the pid file exists, so cancellation arrives while the script
    // is already running.
    const auto result = executeMacCommand ({ script.getFullPathName() }, log(), false, [&]
                                           { return pidFile.existsAsFile(); });

    EXPECT_EQ (result.exitCode, -1);
    EXPECT_FALSE (result.stillRunning);
    EXPECT_TRUE (processGone (scriptPid()));
}

TEST_F (MacCommand, LeftRunningCommandIsReapedWhenItEnds)
{
    const auto release = folder.getChildFile ("release");
    const auto script = writeScript (folder,
                                     "installer",
                                     "echo $$ > '" + folder.getChildFile ("pid").getFullPathName() + "'\n"
                                                                                                     "while [ ! -e '"
                                         + release.getFullPathName() + "' ]; do sleep 0.05; done\n"
                                                                       "echo finished");

    // With leaveRunning set, hitting the 300 ms limit returns -1 with stillRunning true and leaves
    // the script running.
    const auto result = executeMacCommand ({ script.getFullPathName() }, log(), true, {}, 300);

    EXPECT_EQ (result.exitCode, -1);
    EXPECT_TRUE (result.stillRunning);

    const auto pid = scriptPid();
    EXPECT_FALSE (processGone (pid)) << "the command must keep running";

    // Creating the release file ends the loop. Something other than this test has to wait for the
    // child, or it would stay in /proc as a zombie.
    ASSERT_TRUE (release.create().wasOk());
    EXPECT_TRUE (waitUntil ([pid]
                            { return processGone (pid); }))
        << "nobody reaped the command";
    // The pid went to its own file, so the log holds only the output written after the call had
    // returned.
    EXPECT_EQ (log().loadFileAsString(), "finished\n");
}

TEST_F (MacCommand, CancellationLeavesTheInstallerRunning)
{
    std::atomic<bool> cancel { false };
    const auto script = writeScript (folder, "installer", "echo $$ > '" + folder.getChildFile ("pid").getFullPathName() + "'\nexec sleep 1");
    // The flag is atomic because this thread sets it while executeMacCommand reads it on the
    // test's thread. It becomes true after 200 ms.
    juce::Thread::launch ([&cancel]
                          { juce::Thread::sleep (200); cancel = true; });

    // With leaveRunning set, cancellation makes the call return with stillRunning instead of
    // killing the script. The script then ends by itself after its one-second sleep and is reaped.
    const auto result = executeMacCommand ({ script.getFullPathName() }, log(), true, [&cancel]
                                           { return cancel.load(); });

    EXPECT_TRUE (result.stillRunning);
    const auto pid = scriptPid();
    EXPECT_TRUE (waitUntil ([pid]
                            { return processGone (pid); }));
}

TEST_F (MacCommand, OutputIsTheLogsTailAsValidText)
{
    // 300000 bytes in all; only the last 262144 come back.
    const auto script = writeScript (folder, "chatty", "head -c 299997 /dev/zero | tr '\\000' a\nprintf END");
    const auto result = executeMacCommand ({ script.getFullPathName() }, log(), false, {});

    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.output.length(), 262144);
    EXPECT_TRUE (result.output.endsWith ("aEND"));

    // Two of the bytes are never valid in UTF-8 and one pair is a valid two-byte sequence. Only
    // the text before and after the invalid bytes is checked.
    const auto binary = writeScript (folder, "binary", "printf 'ok \\377\\376 \\303\\251 done'");
    const auto text = executeMacCommand ({ binary.getFullPathName() }, log ("binary.log"), false, {}).output;
    EXPECT_TRUE (text.startsWith ("ok ")) << text;
    EXPECT_TRUE (text.endsWith (juce::String::fromUTF8 (" \xc3\xa9 done"))) << text;
}
} // namespace
