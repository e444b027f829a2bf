/*
 * Tests how paths map into a root folder. macPath joins an absolute path under the root after
 * collapsing repeated slashes and dot segments. It gives the root itself for a path that climbs
 * above it or is not absolute. userHome, userLibrary and macPathOf map to and from that root. root
 * comes from KVL_PLATFORM_ROOT, or else from a folder under XDG_DATA_HOME.
 */
#include "platform/Locations.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>

namespace
{
TEST (Locations, MacPathsResolveInsideTheRoot)
{
    kvl::test::TemporaryRoot root;
    const auto& base = root.folder();

    struct Case
    {
        const char* macPath;
        juce::String expected;
    };

    const Case cases[] = {
        { "/Library/Audio/Plug-Ins/VST3", base.getFullPathName() + "/Library/Audio/Plug-Ins/VST3" },
        { "/Applications", base.getFullPathName() + "/Applications" },
        { "/usr/bin/hdiutil", base.getFullPathName() + "/usr/bin/hdiutil" },
        { "//private//tmp/", base.getFullPathName() + "/private/tmp" },
        { "/a/./b", base.getFullPathName() + "/a/b" },
        { "/Users/~root/Library", base.getFullPathName() + "/Users/~root/Library" },
        { "/~/x", base.getFullPathName() + "/~/x" },
        // Nothing may climb out of the root, and relative paths name nothing.
        { "/a/../../etc/passwd", base.getFullPathName() },
        { "relative/path", base.getFullPathName() },
        { "", base.getFullPathName() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kvl::platform::macPath (c.macPath).getFullPathName(), c.expected) << c.macPath;
}

TEST (Locations, HomeIsUsersLoginNameAndLibraryIsInside)
{
    kvl::test::TemporaryRoot root;
    const auto home = kvl::platform::userHome();

    // The home folder sits directly inside the root's Users folder, named for the login user.
    EXPECT_EQ (home.getParentDirectory(), root.folder().getChildFile ("Users"));
    EXPECT_FALSE (home.getFileName().isEmpty());
    EXPECT_EQ (kvl::platform::userLibrary(), home.getChildFile ("Library"));
    EXPECT_EQ (kvl::platform::macPathOf (kvl::platform::systemApplicationsFolder().getChildFile ("X.app")),
               "/Applications/X.app");
    // A path outside the root has no mac path, so the result is the empty string.
    EXPECT_EQ (kvl::platform::macPathOf (juce::File ("/etc/passwd")), "");
}

TEST (Locations, RelativeRootIsInsideTheWorkingFolder)
{
    const kvl::test::ScopedEnvironment relative ("KVL_PLATFORM_ROOT", "emulated/mac");

    // A relative KVL_PLATFORM_ROOT is resolved against the current working folder.
    EXPECT_EQ (kvl::platform::root(), juce::File::getCurrentWorkingDirectory().getChildFile ("emulated/mac"));
}

TEST (Locations, DefaultRootIsUnderTheDataHome)
{
    kvl::test::TemporaryRoot root;
    const kvl::test::ScopedEnvironment noRoot ("KVL_PLATFORM_ROOT", nullptr),
        dataHome ("XDG_DATA_HOME", "/tmp/kvl-xdg-data");

    // With KVL_PLATFORM_ROOT cleared, root is kvl-software-center/platform-root under
    // XDG_DATA_HOME.
    EXPECT_EQ (kvl::platform::root().getFullPathName(),
               "/tmp/kvl-xdg-data/kvl-software-center/platform-root");
}
} // namespace
