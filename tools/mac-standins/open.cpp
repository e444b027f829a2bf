// Stand-in for the tool that opens applications and documents:
//   open APP               starts the application bundle APP;
//   open -a NAME [FILE...] starts the application NAME (a bundle "NAME.app" in
//                          one of the Mac's application folders, or the path of
//                          a bundle) with the files as its arguments.
// The application's executable (Contents/MacOS/<CFBundleExecutable>) runs
// detached, in a session of its own, with this tool's environment; the tool
// does not wait for it and exits 0 once it started.

#include "platform/ChildPath.h"
#include "platform/ChildProcess.h"
#include "platform/Locations.h"
#include "platform/PropertyList.h"
#include "tools/mac-standins/PropertyListValue.h"
#include "tools/mac-standins/StandIn.h"

namespace
{
using namespace kvl::standin;

const char* const usage = "Usage: open <application bundle> | open -a <application> [<file> ...]";

int launchFailed (const juce::String& path, int error)
{
    printError ("LSOpenURLsWithRole() failed with error " + juce::String (error) + " for the file " + path + ".");
    return 1;
}

/** The bundle's executable, named by a plain file name in Contents/MacOS;
    an invalid file when there is none. */
juce::File bundleExecutable (const juce::File& bundle)
{
    const auto plist = kvl::platform::readPropertyListFile (bundle.getChildFile ("Contents/Info.plist"));
    const auto* value = plist != nullptr ? topLevelValue (*plist, "CFBundleExecutable") : nullptr;

    if (value == nullptr || ! value->hasTagName ("string"))
        return {};

    // A name that is a path could start any program of the disk.
    const auto name = value->getAllSubText();

    if (name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
        return {};

    const auto executable = kvl::platform::childPath (bundle.getChildFile ("Contents/MacOS"), name);
    return executable.existsAsFile() ? executable : juce::File();
}

int launch (const juce::File& bundle, const juce::String& shownPath, const juce::StringArray& documents)
{
    const auto executable = bundleExecutable (bundle);

    if (executable == juce::File())
        return launchFailed (shownPath, -10827);

    juce::StringArray command (executable.getFullPathName());
    command.addArray (documents);

    kvl::platform::ChildOptions options;
    options.ownSession = true;

    // Nobody waits for the application: once this tool ends it belongs to
    // the system, as an application started from the Dock would.
    if (kvl::platform::startChild (command, options) < 0)
        return launchFailed (shownPath, -10810);

    return 0;
}

juce::File findApplication (const juce::String& name)
{
    if (name.startsWithChar ('/') || name.containsChar ('/'))
        return fileArgument (name);

    const auto bundleName = name.endsWithIgnoreCase (".app") ? name : name + ".app";

    for (const auto& folder : { kvl::platform::systemApplicationsFolder(),
                                kvl::platform::userHome().getChildFile ("Applications"),
                                kvl::platform::macPath ("/System/Applications"),
                                kvl::platform::macPath ("/System/Applications/Utilities"),
                                kvl::platform::macPath ("/System/Library/CoreServices") })
    {
        if (const auto candidate = folder.getChildFile (bundleName); candidate.isDirectory())
            return candidate;
    }

    return {};
}

int openWithApplication (const juce::StringArray& arguments)
{
    if (arguments.size() < 2)
    {
        printError (usage);
        return 1;
    }

    const auto application = findApplication (arguments[1]);

    if (! application.isDirectory())
    {
        printError ("Unable to find application named '" + arguments[1] + "'");
        return 1;
    }

    juce::StringArray documents;

    for (int i = 2; i < arguments.size(); ++i)
    {
        const auto document = fileArgument (arguments[i]);

        if (! document.exists())
        {
            printError ("The file " + document.getFullPathName() + " does not exist.");
            return 1;
        }

        documents.add (document.getFullPathName());
    }

    return launch (application, application.getFullPathName(), documents);
}

int openPath (const juce::String& path)
{
    const auto file = fileArgument (path);

    if (! file.exists())
    {
        printError ("The file " + file.getFullPathName() + " does not exist.");
        return 1;
    }

    if (! file.isDirectory() || ! file.hasFileExtension ("app"))
    {
        printError ("No application knows how to open URL file://" + file.getFullPathName() + ".");
        return 1;
    }

    return launch (file, file.getFullPathName(), {});
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = argumentsOf (argc, argv);

    if (arguments.size() >= 1 && arguments[0] == "-a")
        return openWithApplication (arguments);

    if (arguments.size() != 1 || arguments[0].startsWithChar ('-'))
    {
        printError (usage);
        return 1;
    }

    return openPath (arguments[0]);
}
