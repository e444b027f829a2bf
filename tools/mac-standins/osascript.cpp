// Stand-in for the script runner:
//   osascript -e STATEMENT [-e STATEMENT ...] [ARGUMENT ...]
// It reads the script the way the real runner would and runs the one kind it
// knows, "do shell script" with administrator privileges (AppleScriptCommand.h);
// any other text fails with the runner's own error form. The shell command the
// script builds runs as a simple command (words, quotes, no shell features),
// its program taken from the emulated root, without a shell in between.
//
// The administrator prompt is simulated; the switch file "osascript-prompt"
// in the stand-in state folder of the emulated root changes its answer:
//   "dismiss"  the user closes the prompt: error -128, exit 1;
//   "hang"     the prompt stays open while the file still says "hang";
//   missing or anything else: the user approves.

#include "platform/ChildProcess.h"
#include "platform/EmulatedRoot.h"
#include "platform/Locations.h"
#include "tools/mac-standins/AppleScriptCommand.h"
#include "tools/mac-standins/StandIn.h"

#include <unistd.h>

namespace
{
using namespace kvl::standin;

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

int executionError (const juce::String& script, const juce::String& message, int number)
{
    printError ("0:" + juce::String (script.length()) + ": execution error: " + message + " (" + juce::String (number) + ")");
    return 1;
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
        printError (read.getErrorMessage());
        return 1;
    }

    juce::StringArray words;

    if (const auto split = splitSimpleCommand (call.command, words); split.failed())
        return executionError (script, split.getErrorMessage(), 2);

    if (! words[0].startsWithChar ('/'))
        return executionError (script, "sh: " + words[0] + ": command not found", 127);

    // Without the prompt the command would run as the user, and the system
    // installer refuses to run for anyone but root.
    if (! call.withAdministratorPrivileges)
        return executionError (script, juce::File (words[0]).getFileName() + ": Must be run as root to install this package.", 1);

    if (promptSwitch() == "dismiss")
        return executionError (script, "User canceled.", -128);

    while (promptSwitch() == "hang")
        juce::Thread::sleep (100);

    if (const auto status = runCommand (words); status != 0)
        return executionError (script, "The command exited with status " + juce::String (status) + ".", status);

    return 0;
}
