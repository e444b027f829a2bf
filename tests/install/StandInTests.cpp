/*
 * Runs the emulated macOS tools (spctl, hdiutil, osascript, installer) through
 * kvl::detail::executeMacCommand inside a kvl::test::EmulatedMac and checks that they answer as
 * the real ones do. Each test saves a plug-in package, and a disk image holding it, in the
 * emulated downloads folder. It then runs command lines and compares each exit code and a piece of
 * the output. The attach tests require a mounted image to be read-only, and require detach to
 * refuse a volume changed while attached and leave that volume in place. The last test feeds
 * AppleScript forms of the install command: unquoted, unprivileged and chained forms are refused,
 * and a reworded correct form installs.
 */
#include "install/InstallerScript.h"
#include "install/MacPackageInstaller.h"
#include "platform/Locations.h"
#include "tests/install/InstallTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

namespace
{
using kvl::detail::executeMacCommand;

// Returns the full path that kvl::platform::macPath gives for a macOS tool path, so each command
// line below names the tool at that place in the emulated root.
juce::String tool (const char* macPath)
{
    return kvl::platform::macPath (macPath).getFullPathName();
}

TEST (StandIns, AnswerLikeTheToolsTheyReplace)
{
    kvl::test::EmulatedMac mac;
    // Every later step runs inside the emulated Mac, so a failed preparation stops the test here.
    ASSERT_TRUE (mac.prepared.wasOk());

    // The package is saved with the emulated Mac's trusted key, and the first case expects spctl
    // to accept it; the image below is saved without a key.
    const auto package = kvl::test::saveArchive (kvl::test::plugInPackage ("Velmira"),
                                                 mac.downloads().getChildFile ("Velmira.pkg"),
                                                 mac.trustedKey.seedHex);
    // The image is handed to tools that expect a package (spctl, installer) and is also the image
    // the attach cases mount.
    const auto image = kvl::test::saveArchive (kvl::test::diskImageHolding ({ package }), mac.downloads().getChildFile ("Velmira.dmg"));

    // A folder nobody attached: detach must not empty it.
    const auto ordinary = mac.root.mac ("/private/tmp/ordinary");
    // The file makes the folder non-empty: attaching onto it must fail as busy, and detaching it
    // must leave the file.
    ASSERT_TRUE (ordinary.getChildFile ("keep.txt").create().wasOk());

    // One full command line, the exit code it must give, and a piece of text its output must
    // contain.
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String output;
    };

    // spctl answers 0, 3 or 2 for an accepted package, a file that is not a package, and a type
    // other than install. hdiutil refuses a folder that was never attached, a mount point that
    // holds files, and a package passed as an image. osascript refuses a script that is not in
    // on-run form, and installer refuses a target other than "/" and an image passed as a package.
    const std::vector<Case> cases {
        { { tool ("/usr/sbin/spctl"), "--assess", "--type", "install", package.getFullPathName() }, 0, package.getFullPathName() + ": accepted" },
        { { tool ("/usr/sbin/spctl"), "--assess", "--type", "install", "--verbose=2", image.getFullPathName() }, 3, ": rejected\nsource=not an installer package" },
        { { tool ("/usr/sbin/spctl"), "--assess", "--type", "execute", package.getFullPathName() }, 2, "installer packages only" },
        { { tool ("/usr/bin/hdiutil"), "detach", ordinary.getFullPathName() }, 1, "hdiutil: detach failed" },
        { { tool ("/usr/bin/hdiutil"), "attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint", ordinary.getFullPathName(), image.getFullPathName() }, 1, "attach failed - Resource busy" },
        { { tool ("/usr/bin/hdiutil"), "attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint", mac.root.mac ("/private/tmp/m").getFullPathName(), package.getFullPathName() }, 1, "image not recognized" },
        { { tool ("/usr/bin/osascript"), "-e", "display dialog \"hello\"", package.getFullPathName() }, 1, "0:22: syntax error: Expected \"on\" but found identifier \"display\". (-2741)" },
        { { tool ("/usr/sbin/installer"), "-pkg", package.getFullPathName(), "-target", "/Volumes/Other" }, 1, "is not available" },
        { { tool ("/usr/sbin/installer"), "-pkg", image.getFullPathName(), "-target", "/" }, 1, "the package path specified was invalid" },
    };

    // Numbers the log files case0.log, case1.log and so on, so each command writes its own log.
    int index = 0;

    for (const auto& c : cases)
    {
        const auto result = executeMacCommand (c.arguments, mac.downloads().getChildFile ("case" + juce::String (index++) + ".log"), false, {});
        // The failure message carries the joined command line and the whole output, so a mismatch
        // shows which case it came from.
        EXPECT_EQ (result.exitCode, c.exitCode) << c.arguments.joinIntoString (" ") << "\n"
                                                << result.output;
        EXPECT_TRUE (result.output.contains (c.output)) << c.arguments.joinIntoString (" ") << "\n"
                                                        << result.output;
    }

    // Checked after every case has run: the detach case left the file, and no command, including
    // the installer ones, installed the plug-in.
    EXPECT_TRUE (ordinary.getChildFile ("keep.txt").existsAsFile());
    EXPECT_FALSE (mac.installedPlugIn ("Velmira").exists());
}

TEST (StandIns, AttachedImageIsReadOnlyUntilDetached)
{
    kvl::test::EmulatedMac mac;
    ASSERT_TRUE (mac.prepared.wasOk());

    const auto package = kvl::test::saveArchive (kvl::test::plugInPackage ("Velmira"), mac.downloads().getChildFile ("Velmira.pkg"));
    const auto image = kvl::test::saveArchive (kvl::test::diskImageHolding ({ package }), mac.downloads().getChildFile ("Velmira.dmg"));
    // Created empty beforehand; the first test shows that a mount point already holding a file is
    // refused.
    const auto mountPoint = mac.root.mac ("/private/tmp/KVL-mount-test");
    ASSERT_TRUE (mountPoint.createDirectory().wasOk());

    const auto attached = executeMacCommand ({ tool ("/usr/bin/hdiutil"), "attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint", mountPoint.getFullPathName(), image.getFullPathName() },
                                             mac.downloads().getChildFile ("mount.log"),
                                             false,
                                             {});
    // Asserted because every following step reads the mounted volume.
    ASSERT_EQ (attached.exitCode, 0) << attached.output;

    const auto mounted = mountPoint.getChildFile ("Velmira.pkg");
    // An equal size shows that the image's content appears unchanged at the mount point.
    EXPECT_EQ (mounted.getSize(), package.getSize());

    struct stat info
    {
    };
    ASSERT_EQ (::stat (mounted.getFullPathName().toRawUTF8(), &info), 0);
    // 0222 masks the write bits of owner, group and others, so all three must be clear on the
    // mounted file.
    EXPECT_EQ (info.st_mode & 0222, 0u);

    const auto detached = executeMacCommand ({ tool ("/usr/bin/hdiutil"), "detach", mountPoint.getFullPathName() },
                                             mac.downloads().getChildFile ("detach.log"),
                                             false,
                                             {});
    EXPECT_EQ (detached.exitCode, 0) << detached.output;
    // After detach the mount point stays as a directory, and the search below requires it to hold
    // nothing at any depth.
    EXPECT_TRUE (mountPoint.isDirectory());
    EXPECT_TRUE (mountPoint.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

// Permissions do not stop root, or an owner who puts them back: whatever
// changes the attached volume is caught when it is detached.
TEST (StandIns, DetachRefusesAVolumeChangedWhileAttached)
{
    kvl::test::EmulatedMac mac;
    ASSERT_TRUE (mac.prepared.wasOk());

    const auto package = kvl::test::saveArchive (kvl::test::plugInPackage ("Velmira"), mac.downloads().getChildFile ("Velmira.pkg"));
    const auto image = kvl::test::saveArchive (kvl::test::diskImageHolding ({ package }), mac.downloads().getChildFile ("Velmira.dmg"));

    // A label for SCOPED_TRACE and the change made to the mounted volume between attach and
    // detach.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& mountPoint)> change;
    };

    // The first two changes restore write permission with chmod before writing: 0644 on the file
    // before appending to it, and 0755 on the mount point before adding a file. The third changes
    // only the file's mode to 0600 and writes nothing, and it must still be caught.
    const Case cases[] {
        { "a file rewritten", [] (const juce::File& mountPoint)
          {
              const auto mounted = mountPoint.getChildFile ("Velmira.pkg");
              ::chmod (mounted.getFullPathName().toRawUTF8(), 0644);
              ASSERT_TRUE (mounted.appendText ("patched"));
          } },
        { "a file added", [] (const juce::File& mountPoint)
          {
              ::chmod (mountPoint.getFullPathName().toRawUTF8(), 0755);
              ASSERT_TRUE (mountPoint.getChildFile ("extra.txt").replaceWithText ("x"));
          } },
        { "permissions changed", [] (const juce::File& mountPoint)
          { ::chmod (mountPoint.getChildFile ("Velmira.pkg").getFullPathName().toRawUTF8(), 0600); } },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own mount point (KVL-mount-0 to KVL-mount-2) because a refused detach
        // leaves the earlier volume attached where it was.
        const auto mountPoint = mac.root.mac ("/private/tmp/KVL-mount-" + juce::String (index++));
        const auto attached = executeMacCommand ({ tool ("/usr/bin/hdiutil"), "attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint", mountPoint.getFullPathName(), image.getFullPathName() },
                                                 mac.downloads().getChildFile (mountPoint.getFileName() + "-mount.log"),
                                                 false,
                                                 {});
        ASSERT_EQ (attached.exitCode, 0) << attached.output;

        c.change (mountPoint);

        const auto detached = executeMacCommand ({ tool ("/usr/bin/hdiutil"), "detach", mountPoint.getFullPathName() },
                                                 mac.downloads().getChildFile (mountPoint.getFileName() + "-detach.log"),
                                                 false,
                                                 {});
        // Detach must give exit code 1 with the message, and the package must still be on the
        // volume.
        EXPECT_EQ (detached.exitCode, 1);
        EXPECT_TRUE (detached.output.contains ("was modified while attached")) << detached.output;
        EXPECT_TRUE (mountPoint.getChildFile ("Velmira.pkg").existsAsFile()) << "the volume is left for inspection";
    }
}

// The tools refuse what the real ones would refuse, so that a program that
// calls them wrongly fails here as it would on a Mac.
TEST (StandIns, RefuseCallsTheRealToolsWouldRefuse)
{
    kvl::test::EmulatedMac mac;
    ASSERT_TRUE (mac.prepared.wasOk());

    // The file name holds spaces, parentheses and an apostrophe, so a path joined into a shell
    // command without quoting does not reach the installer whole.
    const auto package = kvl::test::saveArchive (kvl::test::plugInPackage ("Velmira"),
                                                 mac.downloads().getChildFile ("Velmira 2 (it's new).pkg"),
                                                 mac.trustedKey.seedHex);
    const auto image = kvl::test::saveArchive (kvl::test::diskImageHolding ({ package }), mac.downloads().getChildFile ("Velmira.dmg"));
    // Only the path is taken and it is never created; every attach below is refused, so it must
    // still not exist at the end.
    const auto mountPoint = mac.root.mac ("/private/tmp/KVL-mount-strict").getFullPathName();

    // Each of the three scripts differs in one way from a working install: the path unquoted, no
    // administrator privileges, or a second command after ";".
    const juce::String unquoted = "on run argv\nset packagePath to item 1 of argv\n"
                                  "do shell script \"/usr/sbin/installer -pkg \" & packagePath & \" -target /\" with administrator privileges\nend run";
    const juce::String unprivileged = "on run argv\nset packagePath to item 1 of argv\n"
                                      "do shell script \"/usr/sbin/installer -pkg \" & quoted form of packagePath & \" -target /\"\nend run";
    const juce::String chained = "on run argv\nset packagePath to item 1 of argv\n"
                                 "do shell script \"/usr/sbin/installer -pkg \" & quoted form of packagePath & \" -target /; /bin/rm -rf /\" with administrator privileges\nend run";

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        juce::String output;
    };

    // Every case must end with exit code 1 and the given text. The last one runs the program's own
    // kvl::detail::installerScript without the package path it reads as its first argument.
    const std::vector<Case> cases {
        { "attach without -readonly", { tool ("/usr/bin/hdiutil"), "attach", "-nobrowse", "-noautoopen", "-mountpoint", mountPoint, image.getFullPathName() }, "attach failed - this system attaches images only with -readonly given" },
        { "attach without -nobrowse and -noautoopen", { tool ("/usr/bin/hdiutil"), "attach", "-readonly", "-mountpoint", mountPoint, image.getFullPathName() }, "only with -nobrowse -noautoopen given" },
        { "attach with an unknown option", { tool ("/usr/bin/hdiutil"), "attach", "-readonly", "-nobrowse", "-noautoopen", "-shadow", "-mountpoint", mountPoint, image.getFullPathName() }, "unknown option" },
        { "the path joined into the command unquoted", { tool ("/usr/bin/osascript"), "-e", unquoted, package.getFullPathName() }, "execution error: " },
        { "the command without administrator privileges", { tool ("/usr/bin/osascript"), "-e", unprivileged, package.getFullPathName() }, "execution error: installer: Must be run as root to install this package. (1)" },
        { "more than one command", { tool ("/usr/bin/osascript"), "-e", chained, package.getFullPathName() }, "sh: this system runs only simple commands: \";\"" },
        { "the installer script without its argument", { tool ("/usr/bin/osascript"), "-e", kvl::detail::installerScript }, "execution error: Can" },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = executeMacCommand (c.arguments, mac.downloads().getChildFile ("strict" + juce::String (index++) + ".log"), false, {});
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_TRUE (result.output.contains (c.output)) << result.output;
    }

    // None of the refused calls may have installed the plug-in or created the mount point.
    EXPECT_FALSE (mac.installedPlugIn ("Velmira").exists());
    EXPECT_FALSE (juce::File (mountPoint).exists());

    // The same form written differently is read the same: the path still
    // reaches the installer whole, however awkward it is.
    const auto reworded = juce::String::fromUTF8 ("on run arguments\n"
                                                  "  set thePackage to item 1 of arguments -- the package\n"
                                                  "  do shell script \"/usr/sbin/installer -pkg \" & quoted form of thePackage & \" -target / -verboseR\" \xc2\xac\n"
                                                  "    with prompt \"Install?\" with administrator privileges\n"
                                                  "end run\n");
    // The reworded script renames the argument and the variable, adds indentation and an
    // AppleScript comment, an extra installer option, a prompt and a line break. It must still
    // install the package under its awkward name.
    const auto installed = executeMacCommand ({ tool ("/usr/bin/osascript"), "-e", reworded, package.getFullPathName() },
                                              mac.downloads().getChildFile ("reworded.log"),
                                              false,
                                              {});
    // Exit code 0 and an installed plug-in file show that the quoted path reached the installer
    // unchanged.
    EXPECT_EQ (installed.exitCode, 0) << installed.output;
    EXPECT_TRUE (mac.installedPlugIn ("Velmira").existsAsFile());
}
} // namespace
