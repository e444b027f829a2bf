// Stand-in for the system installer: installs the payload of one of our
// installer packages into the emulated root, which stands for the target "/".
// A payload path that would leave the root ("..", absolute, a link entry, or a
// folder on the way that is a symbolic link) fails the whole installation
// before anything is written.

#include "platform/Locations.h"
#include "tools/mac-standins/PackagePayload.h"
#include "tools/mac-standins/StandIn.h"
#include "tools/mac-standins/format/MacArchive.h"

namespace
{
using namespace kvl::standin;

int failInstall (const juce::String& reason)
{
    printLine ("installer: The install failed. (" + reason + ")");
    return 1;
}

int install (const juce::String& packagePath)
{
    const auto package = fileArgument (packagePath);
    kvl::macpkg::Archive archive;

    if (const auto read = kvl::macpkg::readArchive (package, archive);
        read.failed() || archive.kind != kvl::macpkg::Kind::installerPackage)
    {
        printLine ("installer: Error - the package path specified was invalid: '" + packagePath + "'.");
        return 1;
    }

    printLine ("installer: Package name is " + (archive.title.isNotEmpty() ? archive.title : archive.identifier));

    if (! kvl::platform::root().isDirectory())
    {
        printLine ("installer: Error - the target volume is not available.");
        return 1;
    }

    printLine ("installer: Installing at base path /");
    printLine ("installer:PHASE:Preparing for installation...");
    printLine ("installer:%10.000000");

    if (const auto installed = installPayload (package, archive); installed.failed())
        return failInstall (installed.getErrorMessage());

    printLine ("installer:PHASE:Finishing the Installation...");
    printLine ("installer:%100.000000");
    printLine ("installer: The install was successful.");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = argumentsOf (argc, argv);
    juce::String packagePath, target;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "-pkg" && i + 1 < arguments.size())
            packagePath = arguments[++i];
        else if (argument == "-target" && i + 1 < arguments.size())
            target = arguments[++i];
        else if (argument == "-verboseR" || argument == "-verbose" || argument == "-dumplog")
            continue;
        else
        {
            printLine ("installer: unknown option \"" + argument + "\"");
            return 1;
        }
    }

    if (packagePath.isEmpty() || target.isEmpty())
    {
        printLine ("Usage: installer -pkg <package> -target /");
        return 1;
    }

    if (target != "/")
    {
        printLine ("installer: Error - the target volume \"" + target + "\" is not available; this system installs on / only.");
        return 1;
    }

    return install (packagePath);
}
