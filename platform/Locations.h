#pragma once

#include <juce_core/juce_core.h>

/** Where the macOS locations of the program live on this machine.

    The program is a macOS program built and run on Linux. Every absolute macOS
    path it names ("/Library/Audio/Plug-Ins/VST3", "/Applications",
    "/private/tmp", "/usr/bin/hdiutil", the user's home and its "Library"
    folder) resolves to the same path inside one folder that stands for the
    Mac's root "/": the value of the environment variable KVL_PLATFORM_ROOT, or
    by default "kvl-software-center/platform-root" inside the XDG data home. The
    user's home is "Users/<login name>" inside that root.

    This is the only place of the program that knows a macOS path.
*/
namespace kvl::platform
{
/** The folder that stands for the Mac's "/". Read from the environment on
    every call, so tests can point it at a temporary folder; a relative
    value names a folder inside the current working folder. */
juce::File root();

/** The file inside root() for an absolute macOS path such as
    "/usr/bin/hdiutil". A path that is not absolute, or that would climb
    out of the root with "..", resolves to root() itself, which no caller
    uses as a file, so nothing outside the root is ever named. */
juce::File macPath (const juce::String& absoluteMacPath);

/** The macOS text of a file inside root(), e.g. "/Applications/X.app" for
    root()/Applications/X.app; empty when the file is outside the root. */
juce::String macPathOf (const juce::File& file);

/** The user's home folder, root()/Users/<login name>. */
juce::File userHome();

/** The user's "Library" folder inside the home (application data, caches). */
juce::File userLibrary();

/** "/Library/Audio/Plug-Ins" inside the root. */
juce::File systemPlugInsFolder();

/** "/Applications" inside the root. */
juce::File systemApplicationsFolder();

/** "/private/tmp" inside the root. */
juce::File privateTemp();

/** The macOS tools the program runs, inside the root: "/usr/bin/hdiutil",
    "/usr/sbin/spctl", "/usr/bin/osascript", "/usr/bin/open",
    "/usr/libexec/PlistBuddy" and "/usr/bin/codesign". */
juce::File hdiutilTool();
juce::File spctlTool();
juce::File osascriptTool();
juce::File openTool();
juce::File plistBuddyTool();
juce::File codesignTool();
} // namespace kvl::platform
