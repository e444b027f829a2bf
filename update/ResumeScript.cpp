/*
 * Builds the shell script that hands an update to the macOS Installer and relaunches the
 * application afterwards. Tool and app paths are fixed into the script as quoted words, while the
 * package and version arrive as its arguments.
 */
#include "update/UpdateDetail.h"

#include "platform/Locations.h"

namespace kvl::update::detail
{
juce::String shellQuote (const juce::String& text)
{
    // Each ' becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s' and the
    // shell reads every character literally.
    return "'" + text.replace ("'", "'\\''") + "'";
}

ResumeScriptTools platformResumeScriptTools()
{
    return { kvl::platform::openTool().getFullPathName(),
             kvl::platform::plistBuddyTool().getFullPathName(),
             kvl::platform::codesignTool().getFullPathName(),
             kvl::platform::systemApplicationsFolder().getChildFile ("KVL Software Center.app").getFullPathName() };
}

juce::String resumeScript (const ResumeScriptTools& tools, int waitSeconds, int passes)
{
    const auto open = shellQuote (tools.open);
    const auto plistBuddy = shellQuote (tools.plistBuddy);
    const auto codesign = shellQuote (tools.codesign);

    // With the defaults of 900 passes 2 seconds apart, the script waits about 30 minutes for a
    // matching, validly signed version, then exits 1 without relaunching.
    juce::StringArray lines {
        "#!/bin/sh",
        "# Shows the Installer with the verified update package, waits until the",
        "# expected version is installed with a valid code signature and",
        "# relaunches the application. Usage: resume.sh <package> <version>",
        "pkg=\"$1\"",
        "expected=\"$2\"",
        "app=" + shellQuote (tools.app),
        "",
        open + " -a Installer \"$pkg\" || exit 1",
        "",
        "count=0",
        "while [ \"$count\" -lt " + juce::String (passes) + " ]; do",
        "    installed=$(" + plistBuddy + " -c 'Print :CFBundleShortVersionString' \"$app/Contents/Info.plist\" 2>/dev/null)",
        "    if [ \"$installed\" = \"$expected\" ] && " + codesign + " --verify --deep --strict \"$app\" 2>/dev/null; then",
        "        " + open + " \"$app\"",
        "        exit 0",
        "    fi",
        "    /bin/sleep " + juce::String (waitSeconds),
        "    count=$((count + 1))",
        "done",
        "exit 1",
    };

    return lines.joinIntoString ("\n") + "\n";
}
} // namespace kvl::update::detail
