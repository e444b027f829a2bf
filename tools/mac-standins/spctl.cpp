// Stand-in for the Gatekeeper assessment of installer packages: a package is
// accepted when it carries a valid signature by one of the keys trusted in the
// emulated root's trust folder. Like the real tool it prints its verdict on
// standard error and exits with 3 for a rejection.

#include "tools/mac-standins/PackageTrust.h"
#include "tools/mac-standins/StandIn.h"

namespace
{
using namespace kvl::standin;

constexpr int rejected = 3;
constexpr int usageError = 2;

int reject (const juce::String& path, const juce::String& source)
{
    printError (path + ": rejected");
    printError ("source=" + source);
    return rejected;
}

int assess (const juce::String& path)
{
    const auto assessment = assessInstallerPackage (fileArgument (path));

    if (! assessment.accepted)
        return reject (path, assessment.reason);

    const auto& archive = assessment.archive;
    printError (path + ": accepted");
    printError ("source=Trusted installer key");
    printError ("origin=" + archive.title + " (" + archive.signerKeyHex.substring (0, 16) + ")");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = argumentsOf (argc, argv);
    bool assessing = false;
    juce::String type, path;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--assess" || argument == "-a")
            assessing = true;
        else if ((argument == "--type" || argument == "-t") && i + 1 < arguments.size())
            type = arguments[++i];
        else if (argument == "-v" || argument == "--verbose" || argument.startsWith ("--verbose="))
            continue;
        else if (! argument.startsWithChar ('-') && path.isEmpty())
            path = argument;
        else
        {
            printError ("spctl: unknown option or extra argument \"" + argument + "\"");
            return usageError;
        }
    }

    if (! assessing || path.isEmpty())
    {
        printError ("Usage: spctl --assess --type install [--verbose=2] <file>");
        return usageError;
    }

    if (type != "install")
    {
        printError ("spctl: this system assesses installer packages only (--type install)");
        return usageError;
    }

    return assess (path);
}
