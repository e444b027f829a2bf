#include "install/MacPackageInstaller.h"
#include "platform/Locations.h"
#include "tests/install/InstallTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

namespace
{
using kvl::detail::executeMacCommand;

juce::String tool (const char* macPath)
{
    return kvl::platform::macPath (macPath).getFullPathName();
}

TEST (StandIns, AnswerLikeTheToolsTheyReplace)
{
    kvl::test::EmulatedMac mac;
    ASSERT_TRUE (mac.prepared.wasOk());

    const auto package = kvl::test::saveArchive (kvl::test::plugInPackage ("Velmira"),
                                                 mac.downloads().getChildFile ("Velmira.pkg"),
                                                 mac.trustedKey.seedHex);
    const auto image = kvl::test::saveArchive (kvl::test::diskImageHolding ({ package }), mac.downloads().getChildFile ("Velmira.dmg"));

    // A folder nobody attached: detach must not empty it.
    const auto ordinary = mac.root.mac ("/private/tmp/ordinary");
    ASSERT_TRUE (ordinary.getChildFile ("keep.txt").create().wasOk());

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String output;
    };

    const std::vector<Case> cases {
        { { tool ("/usr/sbin/spctl"), "--assess", "--type", "install", package.getFullPathName() }, 0, package.getFullPathName() + ": accepted" },
        { { tool ("/usr/sbin/spctl"), "--assess", "--type", "install", "--verbose=2", image.getFullPathName() }, 3, ": rejected\nsource=not an installer package" },
        { { tool ("/usr/sbin/spctl"), "--assess", "--type", "execute", package.getFullPathName() }, 2, "installer packages only" },
        { { tool ("/usr/bin/hdiutil"), "detach", ordinary.getFullPathName() }, 1, "hdiutil: detach failed" },
        { { tool ("/usr/bin/hdiutil"), "attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint", ordinary.getFullPathName(), image.getFullPathName() }, 1, "attach failed - Resource busy" },
        { { tool ("/usr/bin/hdiutil"), "attach", "-mountpoint", mac.root.mac ("/private/tmp/m").getFullPathName(), package.getFullPathName() }, 1, "image not recognized" },
        { { tool ("/usr/bin/osascript"), "-e", "display dialog \"hello\"", package.getFullPathName() }, 1, "execution error" },
        { { tool ("/usr/sbin/installer"), "-pkg", package.getFullPathName(), "-target", "/Volumes/Other" }, 1, "is not available" },
        { { tool ("/usr/sbin/installer"), "-pkg", image.getFullPathName(), "-target", "/" }, 1, "the package path specified was invalid" },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        const auto result = executeMacCommand (c.arguments, mac.downloads().getChildFile ("case" + juce::String (index++) + ".log"), false, {});
        EXPECT_EQ (result.exitCode, c.exitCode) << c.arguments.joinIntoString (" ") << "\n"
                                                << result.output;
        EXPECT_TRUE (result.output.contains (c.output)) << c.arguments.joinIntoString (" ") << "\n"
                                                        << result.output;
    }

    EXPECT_TRUE (ordinary.getChildFile ("keep.txt").existsAsFile());
    EXPECT_FALSE (mac.installedPlugIn ("Velmira").exists());
}

TEST (StandIns, AttachedImageIsReadOnlyUntilDetached)
{
    kvl::test::EmulatedMac mac;
    ASSERT_TRUE (mac.prepared.wasOk());

    const auto package = kvl::test::saveArchive (kvl::test::plugInPackage ("Velmira"), mac.downloads().getChildFile ("Velmira.pkg"));
    const auto image = kvl::test::saveArchive (kvl::test::diskImageHolding ({ package }), mac.downloads().getChildFile ("Velmira.dmg"));
    const auto mountPoint = mac.root.mac ("/private/tmp/KVL-mount-test");
    ASSERT_TRUE (mountPoint.createDirectory().wasOk());

    const auto attached = executeMacCommand ({ tool ("/usr/bin/hdiutil"), "attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint", mountPoint.getFullPathName(), image.getFullPathName() },
                                             mac.downloads().getChildFile ("mount.log"),
                                             false,
                                             {});
    ASSERT_EQ (attached.exitCode, 0) << attached.output;

    const auto mounted = mountPoint.getChildFile ("Velmira.pkg");
    EXPECT_EQ (mounted.getSize(), package.getSize());

    struct stat info
    {
    };
    ASSERT_EQ (::stat (mounted.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0222, 0u);

    const auto detached = executeMacCommand ({ tool ("/usr/bin/hdiutil"), "detach", mountPoint.getFullPathName() },
                                             mac.downloads().getChildFile ("detach.log"),
                                             false,
                                             {});
    EXPECT_EQ (detached.exitCode, 0) << detached.output;
    EXPECT_TRUE (mountPoint.isDirectory());
    EXPECT_TRUE (mountPoint.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}
} // namespace
