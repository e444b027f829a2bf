// Stand-in for the Installer application, as "open -a Installer PKG" starts
// it: it checks the package like Gatekeeper does, asks the user to authorise
// the installation and installs the payload into the emulated root. An
// application bundle the package brings replaces an installed one of the same
// name as a whole, so no file of an older version is left inside it.
//
// Nobody sees its window here: each step is appended to "/private/var/log/
// install.log" in the emulated root. The switch file "installer-app-prompt" in
// the stand-in state folder answers the authorisation: "decline" declines,
// missing or anything else approves.

#include "platform/EmulatedRoot.h"
#include "platform/Locations.h"
#include "tools/mac-standins/PackagePayload.h"
#include "tools/mac-standins/PackageTrust.h"
#include "tools/mac-standins/StandIn.h"

#include <cstdio>
#include <sys/stat.h>

namespace
{
using namespace kvl::standin;

void log (const juce::String& line)
{
    const auto file = kvl::platform::macPath ("/private/var/log/install.log");
    file.getParentDirectory().createDirectory();
    file.appendText ("Installer[" + juce::String (::getpid()) + "]: " + line + "\n", false, false, "\n");
}

int fail (const juce::String& line)
{
    log (line);
    return 1;
}

bool declined()
{
    return kvl::platform::standInStateFolder().getChildFile ("installer-app-prompt").loadFileAsString().trim() == "decline";
}

/** The folders "Applications/<name>.app" that the payload writes into. */
juce::StringArray applicationBundlesOf (const kvl::macpkg::Archive& archive)
{
    juce::StringArray bundles;

    for (const auto& entry : archive.entries)
    {
        const auto parts = juce::StringArray::fromTokens (entry.path, "/", {});

        if (parts.size() >= 2 && parts[0] == "Applications" && parts[1].endsWithIgnoreCase (".app")
            && kvl::macpkg::isSafeEntryPath (parts[0] + "/" + parts[1]))
            bundles.addIfNotAlreadyThere (parts[0] + "/" + parts[1]);
    }

    return bundles;
}

/** Installed bundles moved aside while the new ones are written: on failure
    what was written is removed and they are put back, on success they are
    deleted. */
class PreviousBundles
{
public:
    juce::Result moveAside (const juce::StringArray& bundles)
    {
        for (const auto& bundle : bundles)
        {
            const auto installed = kvl::platform::root().getChildFile (bundle);
            struct stat info
            {
            };

            if (::lstat (installed.getFullPathName().toRawUTF8(), &info) != 0)
            {
                moved.push_back ({ installed, juce::File() });
                continue;
            }

            if (! S_ISDIR (info.st_mode))
                return juce::Result::fail (installed.getFullPathName() + " is not a folder");

            const auto aside = installed.getSiblingFile ("." + installed.getFileName() + ".previous-" + juce::Uuid().toString());

            if (std::rename (installed.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
                return juce::Result::fail ("cannot move " + installed.getFullPathName() + " aside");

            moved.push_back ({ installed, aside });
        }

        return juce::Result::ok();
    }

    void restore()
    {
        for (const auto& [installed, aside] : moved)
        {
            installed.deleteRecursively (false);

            if (aside != juce::File())
                std::rename (aside.getFullPathName().toRawUTF8(), installed.getFullPathName().toRawUTF8());
        }

        moved.clear();
    }

    void discard()
    {
        for (const auto& [installed, aside] : moved)
            if (aside != juce::File())
                aside.deleteRecursively (false);

        moved.clear();
    }

private:
    std::vector<std::pair<juce::File, juce::File>> moved;
};

int install (const juce::String& packagePath)
{
    const auto package = fileArgument (packagePath);
    log ("Opened " + package.getFullPathName());

    const auto assessment = assessInstallerPackage (package);

    if (! assessment.accepted)
        return fail ("\"" + package.getFileName() + "\" can't be installed: " + assessment.reason);

    if (declined())
        return fail ("The user declined to authorise the installation.");

    log ("Authorised. Installing \"" + assessment.archive.title + "\" " + assessment.archive.version + " at base path /");

    PreviousBundles previous;

    if (const auto moved = previous.moveAside (applicationBundlesOf (assessment.archive)); moved.failed())
    {
        previous.restore();
        return fail ("The install failed. (" + moved.getErrorMessage() + ")");
    }

    if (const auto installed = installPayload (package, assessment.archive); installed.failed())
    {
        previous.restore();
        return fail ("The install failed. (" + installed.getErrorMessage() + ")");
    }

    previous.discard();
    log ("The install was successful.");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = argumentsOf (argc, argv);

    if (arguments.size() != 1)
        return fail ("Usage: Installer <package>");

    return install (arguments[0]);
}
