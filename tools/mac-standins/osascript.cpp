// Stand-in for the script runner. It runs one script only: the program's
// installer script, which asks for administrator rights and runs the system
// installer on the package named by the script's first argument. The
// administrator prompt is simulated; the switch file "osascript-prompt" in the
// stand-in state folder of the emulated root changes its answer:
//   "dismiss"  the user closes the prompt: error -128, exit 1;
//   "hang"     the prompt stays open while the file still says "hang";
//   missing or anything else: the user approves.
// The installer is started directly, without a shell.

#include "install/InstallerScript.h"
#include "platform/ChildProcess.h"
#include "platform/EmulatedRoot.h"
#include "platform/Locations.h"
#include "tools/mac-standins/StandIn.h"

#include <unistd.h>

namespace
{
using namespace kvl::standin;

juce::String promptSwitch()
{
    return kvl::platform::standInStateFolder().getChildFile ("osascript-prompt").loadFileAsString().trim();
}

int runInstaller (const juce::String& packagePath)
{
    kvl::platform::ChildOptions options;
    options.standardOutput = STDOUT_FILENO;
    options.standardError = STDERR_FILENO;

    const auto pid = kvl::platform::startChild ({ kvl::platform::macPath ("/usr/sbin/installer").getFullPathName(), "-pkg", packagePath, "-target", "/", "-verboseR" },
                                                options);

    return pid < 0 ? -1 : kvl::platform::waitForChild (pid).exitCode;
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = argumentsOf (argc, argv);

    if (arguments.size() < 2 || arguments[0] != "-e")
    {
        printError ("usage: osascript -e <statement> [argument ...]");
        return 1;
    }

    if (arguments[1] != kvl::detail::installerScript)
    {
        printError ("0:0: execution error: this system runs only the installer script of the KVL Software Center. (-1753)");
        return 1;
    }

    if (arguments.size() != 3)
    {
        printError ("execution error: Can't get item 1 of the script's arguments. (-1728)");
        return 1;
    }

    if (promptSwitch() == "dismiss")
    {
        printError ("execution error: User canceled. (-128)");
        return 1;
    }

    while (promptSwitch() == "hang")
        juce::Thread::sleep (100);

    const auto status = runInstaller (arguments[2]);

    if (status != 0)
    {
        printError ("execution error: The installer failed with status " + juce::String (status) + ". (" + juce::String (status) + ")");
        return 1;
    }

    return 0;
}
