// Stand-in for the script runner:
//   osascript -e STATEMENT [-e STATEMENT ...] [ARGUMENT ...]
// It reads the script the way the real runner would and runs the two forms it
// knows (AppleScriptCommand.h): one "do shell script" with administrator
// privileges on one argument, or a loop that runs one such command per
// argument, catching each command's failure, in one elevated run. Any other
// text fails with the runner's own error form. The shell command the script
// builds runs as a simple command (words, quotes, no shell features), its
// program taken from the emulated root, without a shell in between; "log"
// lines go to standard error, as the real runner writes them.
//
// The administrator prompt is simulated, once per run: after the user
// approved it, the run's later privileged commands need no new prompt. Every
// prompt shown adds a line (its text) to "osascript-prompts.log" in the
// stand-in state folder of the emulated root. The switch file
// "osascript-prompt" there changes its answer:
//   "dismiss"  the user closes the prompt: error -128, exit 1;
//   "hang"     the prompt stays open while the file still says "hang";
//   missing or anything else: the user approves.

#include "platform/ChildProcess.h"
#include "platform/EmulatedRoot.h"
#include "platform/Locations.h"
#include "tools/mac-standins/AppleScriptCommand.h"
#include "tools/mac-standins/StandIn.h"

#include <unistd.h>

#include <optional>

namespace
{
using namespace kvl::standin;

/** A failed statement of the script: AppleScript's error number and text. */
struct ScriptError
{
    int number = 0;
    juce::String message;
};

juce::String promptSwitch()
{
    return kvl::platform::standInStateFolder().getChildFile ("osascript-prompt").loadFileAsString().trim();
}

int runCommand (const juce::StringArray& words)
{
    kvl::platform::ChildOptions options;
    options.standardOutput = STDOUT_FILENO;
    options.standardError = STDERR_FILENO;

    auto arguments = words;
    arguments.set (0, kvl::platform::macPath (words[0]).getFullPathName());

    const auto pid = kvl::platform::startChild (arguments, options);
    return pid < 0 ? 127 : kvl::platform::waitForChild (pid).exitCode;
}

/** One privileged "do shell script" run: the prompt (unless this run was
    approved before), then the command. */
class ShellScriptRunner
{
public:
    std::optional<ScriptError> run (const juce::String& command, const ShellScriptCall& call)
    {
        juce::StringArray words;

        if (const auto split = splitSimpleCommand (command, words); split.failed())
            return ScriptError { 2, split.getErrorMessage() };

        if (! words[0].startsWithChar ('/'))
            return ScriptError { 127, "sh: " + words[0] + ": command not found" };

        // Without the prompt the command would run as the user, and the system
        // installer refuses to run for anyone but root.
        if (! call.withAdministratorPrivileges)
            return ScriptError { 1, juce::File (words[0]).getFileName() + ": Must be run as root to install this package." };

        if (! approved)
        {
            showPrompt (call.prompt);

            if (promptSwitch() == "dismiss")
                return ScriptError { -128, "User canceled." };

            while (promptSwitch() == "hang")
                juce::Thread::sleep (100);

            approved = true;
        }

        if (const auto status = runCommand (words); status != 0)
            return ScriptError { status, "The command exited with status " + juce::String (status) + "." };

        return std::nullopt;
    }

private:
    static void showPrompt (const juce::String& prompt)
    {
        kvl::platform::standInStateFolder().getChildFile ("osascript-prompts.log").appendText (prompt.replaceCharacters ("\r\n", "  ") + "\n");
    }

    bool approved = false;
};

int executionError (const juce::String& script, const ScriptError& error)
{
    printError ("0:" + juce::String (script.length()) + ": execution error: " + error.message + " (" + juce::String (error.number) + ")");
    return 1;
}

int runBatch (const BatchShellScript& batch)
{
    ShellScriptRunner runner;

    for (int i = 0; i < batch.commands.size(); ++i)
    {
        if (const auto error = runner.run (batch.commands[i], batch.call))
        {
            printError (batch.errorLines[i].replace ("{error}", error->message).replace ("{number}", juce::String (error->number)));

            if (error->number == batch.cancelNumber)
                break;

            continue;
        }

        printError (batch.doneLines[i]);
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = argumentsOf (argc, argv);
    juce::StringArray statements, scriptArguments;
    int i = 0;

    for (; i + 1 < arguments.size() && arguments[i] == "-e"; i += 2)
        statements.add (arguments[i + 1]);

    for (; i < arguments.size(); ++i)
        scriptArguments.add (arguments[i]);

    if (statements.isEmpty())
    {
        printError ("usage: osascript [-l language] [-e script] [-i] [-s {ehso}] [programfile] [argument ...]");
        return 1;
    }

    // Several -e statements are the lines of one script.
    const auto script = statements.joinIntoString ("\n");
    ShellScriptCall call;

    if (const auto read = readShellScriptCall (script, scriptArguments, call); read.failed())
    {
        BatchShellScript batch;

        if (readBatchShellScript (script, scriptArguments, batch).wasOk())
            return runBatch (batch);

        printError (read.getErrorMessage());
        return 1;
    }

    if (const auto error = ShellScriptRunner().run (call.command, call))
        return executionError (script, *error);

    return 0;
}
