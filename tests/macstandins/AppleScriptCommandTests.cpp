/*
 * Checks how the program's AppleScript scripts are read: readShellScriptCall and
 * readBatchShellScript take a script and its argv and yield the shell command or commands, the
 * privilege flag, the prompt and, for the batch form, per-argument log lines and the cancel
 * number. splitSimpleCommand turns a command into words and refuses anything beyond plain words,
 * quoting and escapes. The real installer, removal and batch scripts are read with an awkward path
 * that must arrive as one word, and malformed scripts must fail with messages shaped like the
 * script runner's.
 */
#include "install/InstallerScript.h"
#include "install/RemovalCommand.h"
#include "tools/mac-standins/AppleScriptCommand.h"

#include <gtest/gtest.h>

namespace
{
using kvl::standin::readShellScriptCall;
using kvl::standin::ShellScriptCall;
using kvl::standin::splitSimpleCommand;

// Both kinds of quote, parentheses, a variable, a command substitution, a semicolon and a
// non-ASCII letter: any of them would split or expand the path if a script or the splitter let the
// shell see it unquoted.
const juce::String awkwardPath = juce::String::fromUTF8 ("/Users/ana/Descargas/Velmira 2 (it's \"new\") $HOME `id` ; ñ.pkg");

TEST (AppleScriptCommand, TheInstallerScriptHandsThePathToTheInstallerWhole)
{
    ShellScriptCall call;
    // The split below must give the path back as a single word equal to the argument, which shows
    // the script quotes it whole.
    ASSERT_TRUE (readShellScriptCall (kvl::detail::installerScript, { awkwardPath }, call).wasOk());
    EXPECT_TRUE (call.withAdministratorPrivileges);
    EXPECT_EQ (call.prompt, "KVL Software Center necesita instalar el software TAVRIN.");

    juce::StringArray words;
    ASSERT_TRUE (splitSimpleCommand (call.command, words).wasOk()) << call.command;
    EXPECT_EQ (words, juce::StringArray ("/usr/sbin/installer", "-pkg", awkwardPath, "-target", "/", "-verboseR")) << words.joinIntoString ("|");
}

// The removal script names each path by a variable of its own, so any
// number of bundles go behind one prompt, each reaching "rm" whole.
TEST (AppleScriptCommand, TheRemovalScriptHandsEveryPathToTheRemoverWhole)
{
    const juce::String other = "/Library/Audio/Plug-Ins/VST3/Velmira.vst3";
    ShellScriptCall call;
    // removalScript (2) is built for two paths, each reaching rm as its own word after --.
    ASSERT_TRUE (readShellScriptCall (kvl::detail::removalScript (2), { awkwardPath, other }, call).wasOk());
    EXPECT_TRUE (call.withAdministratorPrivileges);
    EXPECT_EQ (call.prompt, "KVL Software Center necesita eliminar el software TAVRIN.");

    juce::StringArray words;
    ASSERT_TRUE (splitSimpleCommand (call.command, words).wasOk()) << call.command;
    EXPECT_EQ (words, juce::StringArray ("/bin/rm", "-Rf", "--", awkwardPath, other)) << words.joinIntoString ("|");

    // The two-path script given one argument fails when it reads argv's second item, with -1728 in
    // the message.
    EXPECT_TRUE (readShellScriptCall (kvl::detail::removalScript (2), { awkwardPath }, call).getErrorMessage().contains ("(-1728)"));
}

TEST (AppleScriptCommand, ScriptsOutsideTheFormFailInTheRunnersShape)
{
    // The shared opening that binds p to argv's first item; most cases append to it.
    const juce::String run = "on run argv\nset p to item 1 of argv\n";

    struct Case
    {
        const char* what;
        juce::String script;
        juce::StringArray arguments;
        juce::String error;
    };

    const Case cases[] {
        { "another command", "display dialog \"hi\"", {}, "syntax error: Expected \"on\" but found identifier \"display\". (-2741)" },
        { "an unterminated string", run + "do shell script \"/usr/sbin/installer", { "x" }, "syntax error: Expected \"\"\" but found end of script. (-2741)" },
        { "no end", run + "do shell script \"/bin/true\" with administrator privileges\n", { "x" }, "syntax error: Expected \"end\" but found end of script. (-2741)" },
        { "text after the end", run + "do shell script \"/bin/true\"\nend run\nbeep", { "x" }, "syntax error: Expected end of script but found more. (-2741)" },
        { "a stray character", run + "do shell script \"/bin/true\" + p\nend run", { "x" }, "syntax error: Unknown token \"+\". (-2741)" },
        { "an undefined variable", run + "do shell script \"/bin/ls \" & quoted form of q\nend run", { "x" }, "execution error: The variable q is not defined. (-2753)" },
        { "a missing argument", run + "do shell script \"/bin/ls \" & quoted form of p\nend run", {}, "execution error: Can" },
        { "the second argument of one", "on run argv\nset p to item 2 of argv\ndo shell script p\nend run", { "x" }, "(-1728)" },
        { "a set line for another list", run + "set q to item 1 of other\ndo shell script q\nend run", { "x" }, "The variable other is not defined. (-2753)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ShellScriptCall call;
        const auto read = readShellScriptCall (c.script, c.arguments, call);
        ASSERT_TRUE (read.failed());
        // Every failure message starts with the range from 0 to the script's length: the first
        // case's script has 19 characters, so its message starts with 0:19: and a space.
        EXPECT_TRUE (read.getErrorMessage().startsWith ("0:" + juce::String (c.script.length()) + ": ")) << read.getErrorMessage();
        // Only a part of each message is compared, so the missing-argument case checks just its
        // opening words.
        EXPECT_TRUE (read.getErrorMessage().contains (c.error)) << read.getErrorMessage();
    }
}

TEST (AppleScriptCommand, TheBatchScriptRunsOneCommandPerArgumentAndLogsEachOutcome)
{
    kvl::standin::BatchShellScript batch;
    const auto read = kvl::standin::readBatchShellScript (kvl::detail::batchInstallerScript, { awkwardPath, "/tmp/b.pkg" }, batch);
    ASSERT_TRUE (read.wasOk()) << read.getErrorMessage();
    EXPECT_TRUE (batch.call.withAdministratorPrivileges);
    EXPECT_EQ (batch.call.prompt, "KVL Software Center necesita instalar el software TAVRIN.");
    // -128 is the number the batch script compares against to leave its loop.
    EXPECT_EQ (batch.cancelNumber, -128);

    ASSERT_EQ (batch.commands.size(), 2);
    juce::StringArray words;
    ASSERT_TRUE (splitSimpleCommand (batch.commands[0], words).wasOk()) << batch.commands[0];
    EXPECT_EQ (words, juce::StringArray ("/usr/sbin/installer", "-pkg", awkwardPath, "-target", "/", "-verboseR"));
    // One done line and one error line per argument, numbered from 1; the {number} placeholder in
    // the error lines is kept as written.
    EXPECT_EQ (batch.doneLines, juce::StringArray ("KVL-PACKAGE 1 OK", "KVL-PACKAGE 2 OK"));
    EXPECT_EQ (batch.errorLines, juce::StringArray ("KVL-PACKAGE 1 ERROR {number}", "KVL-PACKAGE 2 ERROR {number}"));

    // The single form is no batch, and a loop that goes on after a
    // dismissed prompt is not understood.
    EXPECT_TRUE (kvl::standin::readBatchShellScript (kvl::detail::installerScript, { "x" }, batch).failed());
    // Removing the line that leaves the loop on -128 gives a script that must be refused.
    const auto endless = juce::String (kvl::detail::batchInstallerScript).replace ("if errorNumber is -128 then exit repeat\n", "");
    EXPECT_TRUE (kvl::standin::readBatchShellScript (endless, { "x" }, batch).failed());
}

TEST (AppleScriptCommand, OnlySimpleCommandsSplit)
{
    struct Case
    {
        juce::String command;
        juce::StringArray words; ///< empty: refused
    };

    // Taken: single quotes, double quotes with backslash escapes, an escaped space, and the '\''
    // form that joins quoted pieces around an escaped quote. Refused: separators, pipes, variables
    // even inside double quotes, command substitution, redirection, globbing, an unclosed quote
    // and a blank command.
    const Case cases[] {
        { "/bin/echo a  'b c' \"d \\\"e\\\"\" f\\ g", { "/bin/echo", "a", "b c", "d \"e\"", "f g" } },
        { "/bin/echo 'it'\\''s'", { "/bin/echo", "it's" } },
        { "/bin/echo ''", { "/bin/echo", "" } },
        { "/bin/echo a; /bin/rm -rf /", {} },
        { "/bin/echo a | /bin/cat", {} },
        { "/bin/echo $HOME", {} },
        { "/bin/echo \"$HOME\"", {} },
        { "/bin/echo `id`", {} },
        { "/bin/echo > /tmp/x", {} },
        { "/bin/echo *", {} },
        { "/bin/echo 'open", {} },
        { "  ", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        juce::StringArray words;
        const auto split = splitSimpleCommand (c.command, words);

        // An empty expected list marks a refusal, so every accepted case has at least one word.
        if (c.words.isEmpty())
        {
            EXPECT_TRUE (split.failed()) << words.joinIntoString ("|");
        }
        else
        {
            ASSERT_TRUE (split.wasOk()) << split.getErrorMessage();
            EXPECT_EQ (words, c.words) << words.joinIntoString ("|");
        }
    }
}
} // namespace
