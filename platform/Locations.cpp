/*
 * Maps absolute macOS paths onto files inside one root folder, and maps such files back to macOS
 * text. The root comes from KVL_PLATFORM_ROOT on each call, or else from the XDG data home.
 * macPath is the single builder that every named location and tool goes through, so its handling
 * of relative paths and ".." holds for all of them. The user's home adds the login name, cleaned
 * down to one path component.
 */
#include "platform/Locations.h"

#include "platform/ChildPath.h"
#include "platform/UntrustedJson.h"

namespace kvl::platform
{
namespace
{
    juce::File defaultRoot()
    {
        auto dataHome = environmentText ("XDG_DATA_HOME");

        // A value that is not absolute is ignored, and the default under the home folder is used
        // instead.
        if (! juce::File::isAbsolutePath (dataHome))
            dataHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                           .getChildFile (".local/share")
                           .getFullPathName();

        return juce::File (dataHome).getChildFile ("kvl-software-center/platform-root");
    }

    juce::String loginName()
    {
        auto name = juce::SystemStats::getLogonName().trim();

        // The name becomes one path component.
        name = name.removeCharacters ("/\\").trimCharactersAtStart (".");
        return name.isEmpty() ? juce::String ("user") : name;
    }
} // namespace

juce::File root()
{
    const auto configured = environmentText ("KVL_PLATFORM_ROOT");

    if (configured.isEmpty())
        return defaultRoot();

    // A relative value is taken from the folder the program was started in.
    return juce::File::getCurrentWorkingDirectory().getChildFile (configured);
}

juce::File macPath (const juce::String& absoluteMacPath)
{
    const auto base = root();

    if (! absoluteMacPath.startsWithChar ('/'))
        return base;

    auto result = base;

    // Empty tokens and "." are skipped, so "//usr/./bin" names the same file as "/usr/bin"; a ".."
    // anywhere gives back the root itself rather than a parent folder.
    for (const auto& part : juce::StringArray::fromTokens (absoluteMacPath, "/", {}))
    {
        if (part.isEmpty() || part == ".")
            continue;

        if (part == "..")
            return base;

        result = childPath (result, part);
    }

    return result;
}

juce::String macPathOf (const juce::File& file)
{
    const auto base = root();

    if (file == base)
        return "/";

    if (! file.isAChildOf (base))
        return {};

    return "/" + file.getRelativePathFrom (base);
}

juce::File userHome()
{
    return macPath ("/Users/" + loginName());
}

juce::File userLibrary()
{
    return userHome().getChildFile ("Library");
}

juce::File systemPlugInsFolder()
{
    return macPath ("/Library/Audio/Plug-Ins");
}

juce::File systemApplicationsFolder()
{
    return macPath ("/Applications");
}

juce::File privateTemp()
{
    return macPath ("/private/tmp");
}

juce::File hdiutilTool() { return macPath ("/usr/bin/hdiutil"); }
juce::File spctlTool() { return macPath ("/usr/sbin/spctl"); }
juce::File osascriptTool() { return macPath ("/usr/bin/osascript"); }
juce::File openTool() { return macPath ("/usr/bin/open"); }
juce::File plistBuddyTool() { return macPath ("/usr/libexec/PlistBuddy"); }
juce::File codesignTool() { return macPath ("/usr/bin/codesign"); }
} // namespace kvl::platform
