#include "platform/EmulatedRoot.h"
#include "platform/Locations.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
class EmulatedRoot : public testing::Test
{
protected:
    kvl::test::TemporaryRoot root;
    // A sibling of the root folder, named after it with a -standins suffix, and removed in
    // TearDown.
    juce::File standIns = root.folder().getSiblingFile (root.folder().getFileName() + "-standins");
    const juce::String keyA = juce::String::repeatedString ("ab", 32);
    // 64 hex characters each; keyB is upper case, which the first test expects to find stored
    // lower-cased.
    const juce::String keyB = juce::String::repeatedString ("0C", 32);

    void SetUp() override
    {
        writeTool ("usr/bin/hdiutil", "first build", 0755);
        writeTool ("usr/sbin/installer", "installer", 0700);
    }

    void TearDown() override { standIns.deleteRecursively (false); }

    void writeTool (const juce::String& path, const juce::String& content, mode_t mode) const
    {
        const auto file = standIns.getChildFile (path);
        ASSERT_TRUE (file.create().wasOk());
        ASSERT_TRUE (file.replaceWithText (content));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
    }

    static mode_t modeOf (const juce::File& file)
    {
        struct stat info
        {
        };
        // Permission bits including setuid, setgid and sticky, or 0 when stat fails.
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

TEST_F (EmulatedRoot, PreparesFoldersToolsAndTrustedKeys)
{
    ASSERT_TRUE (kvl::platform::prepareEmulatedRoot (standIns, { keyA, keyB }).wasOk());

    for (const auto* folder : { "/Applications", "/Library/Audio/Plug-Ins/Components", "/Library/Audio/Plug-Ins/VST3", "/private/tmp", "/usr/bin", "/usr/sbin", "/usr/libexec", "/bin" })
        EXPECT_TRUE (root.mac (folder).isDirectory()) << folder;

    EXPECT_TRUE (kvl::platform::userLibrary().getChildFile ("Audio/Plug-Ins/VST3").isDirectory());
    EXPECT_TRUE (kvl::platform::userHome().getChildFile ("Applications").isDirectory());

    EXPECT_EQ (root.mac ("/usr/bin/hdiutil").loadFileAsString(), "first build");
    EXPECT_EQ (modeOf (root.mac ("/usr/bin/hdiutil")), 0755u);
    EXPECT_EQ (modeOf (root.mac ("/usr/sbin/installer")), 0700u);

    juce::StringArray trusted;

    for (const auto& file : kvl::platform::installerTrustFolder().findChildFiles (juce::File::findFiles, false, "*.pub"))
        trusted.add (file.loadFileAsString().trim());

    // A case-sensitive sort, so the lower-cased keyB, starting with '0', comes before keyA.
    trusted.sort (false);
    EXPECT_EQ (trusted, juce::StringArray (keyB.toLowerCase(), keyA));
    EXPECT_EQ (kvl::platform::macPathOf (kvl::platform::installerTrustFolder()), "/private/var/db/kvl-trust/installer-keys");
}

TEST_F (EmulatedRoot, PreparingAgainReplacesToolsAndKeepsKeys)
{
    ASSERT_TRUE (kvl::platform::prepareEmulatedRoot (standIns, { keyA }).wasOk());
    writeTool ("usr/bin/hdiutil", "second build", 0755);

    ASSERT_TRUE (kvl::platform::prepareEmulatedRoot (standIns, { keyB }).wasOk());

    EXPECT_EQ (root.mac ("/usr/bin/hdiutil").loadFileAsString(), "second build");
    EXPECT_EQ (modeOf (root.mac ("/usr/bin/hdiutil")), 0755u);
    // The key from the first preparation is still there beside the second's.
    EXPECT_EQ (kvl::platform::installerTrustFolder().findChildFiles (juce::File::findFiles, false, "*.pub").size(), 2);
    EXPECT_TRUE (root.mac ("/usr/bin").findChildFiles (juce::File::findFiles, false, ".*.kvl-new*").isEmpty());
}

TEST_F (EmulatedRoot, ToolsAlreadyInPlaceAreLeftAloneAndOthersReplaced)
{
    // 'same size A' and 'same size B' are both 11 bytes, so only their content tells them apart.
    writeTool ("usr/bin/open", "same size A", 0755);
    writeTool ("usr/bin/osascript", "osascript", 0755);
    writeTool ("usr/bin/codesign", "codesign", 0755);
    ASSERT_TRUE (kvl::platform::prepareEmulatedRoot (standIns, {}).wasOk());

    const auto inode = [this] (const char* path)
    {
        struct stat info
        {
        };
        // lstat measures a link itself, and the inode shows whether the file was replaced.
        return ::lstat (root.mac (path).getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : (ino_t) 0;
    };

    const auto untouched = inode ("/usr/bin/hdiutil");

    // Same size, other content; other permission bits; a link in the tool's
    // place; a tool deleted from the root.
    writeTool ("usr/bin/open", "same size B", 0755);
    ASSERT_EQ (::chmod (root.mac ("/usr/sbin/installer").getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_TRUE (root.mac ("/usr/bin/osascript").deleteFile());
    ASSERT_TRUE (standIns.getChildFile ("usr/bin/osascript").createSymbolicLink (root.mac ("/usr/bin/osascript"), true));
    ASSERT_TRUE (root.mac ("/usr/bin/codesign").deleteFile());

    ASSERT_TRUE (kvl::platform::prepareEmulatedRoot (standIns, {}).wasOk());

    EXPECT_EQ (inode ("/usr/bin/hdiutil"), untouched);
    EXPECT_EQ (root.mac ("/usr/bin/open").loadFileAsString(), "same size B");
    EXPECT_EQ (modeOf (root.mac ("/usr/sbin/installer")), 0700u);
    EXPECT_FALSE (root.mac ("/usr/bin/osascript").isSymbolicLink());
    EXPECT_EQ (root.mac ("/usr/bin/osascript").loadFileAsString(), "osascript");
    EXPECT_EQ (root.mac ("/usr/bin/codesign").loadFileAsString(), "codesign");
}

// Tools found unchanged are not read again at the next preparation; a copy
// rewritten in the root, even to the same size and with its times set back,
// must still be told apart.
TEST_F (EmulatedRoot, AToolRewrittenInTheRootIsReplacedThoughItsTimesWereSetBack)
{
    // Two preparations a few ticks of the file system's clock apart: the
    // second finds the copies settled and records them as such.
    const auto tick = std::chrono::milliseconds (30);
    ASSERT_TRUE (kvl::platform::prepareEmulatedRoot (standIns, {}).wasOk());
    std::this_thread::sleep_for (tick);
    ASSERT_TRUE (kvl::platform::prepareEmulatedRoot (standIns, {}).wasOk());
    std::this_thread::sleep_for (tick);

    // With nothing changed, a preparation writes nothing, not even its record.
    const auto inodeOf = [] (const juce::File& file)
    {
        struct stat info
        {
        };
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : (ino_t) 0;
    };
    const auto record = kvl::platform::standInStateFolder().getChildFile ("placed-tools");
    // The record must exist after two preparations; an unchanged inode after a third shows it was
    // not replaced.
    const auto recordBefore = inodeOf (record);
    ASSERT_NE (recordBefore, (ino_t) 0);
    ASSERT_TRUE (kvl::platform::prepareEmulatedRoot (standIns, {}).wasOk());
    EXPECT_EQ (inodeOf (record), recordBefore);

    const auto tool = root.mac ("/usr/bin/hdiutil").getFullPathName();
    struct stat before
    {
    };
    ASSERT_EQ (::lstat (tool.toRawUTF8(), &before), 0);

    // Opened without truncation and overwritten at offset 0 with 5 bytes, so 'first' becomes
    // 'FIRST' at the same size; futimens then restores the access and modification times taken
    // before.
    const auto descriptor = ::open (tool.toRawUTF8(), O_WRONLY);
    ASSERT_GE (descriptor, 0);
    ASSERT_EQ (::pwrite (descriptor, "FIRST", 5, 0), 5);
    const struct timespec times[] = { before.st_atim, before.st_mtim };
    ASSERT_EQ (::futimens (descriptor, times), 0);
    ::close (descriptor);
    ASSERT_EQ (root.mac ("/usr/bin/hdiutil").loadFileAsString(), "FIRST build");

    ASSERT_TRUE (kvl::platform::prepareEmulatedRoot (standIns, {}).wasOk());
    EXPECT_EQ (root.mac ("/usr/bin/hdiutil").loadFileAsString(), "first build");
    EXPECT_EQ (root.mac ("/usr/sbin/installer").loadFileAsString(), "installer");
}

TEST_F (EmulatedRoot, BadKeysFailAndMissingStandInsAreSkipped)
{
    // Too short, not hex, and two characters too long; each error message must name the key.
    for (const auto& badKey : { juce::String ("abc"), juce::String::repeatedString ("zz", 32), keyA + "00" })
    {
        const auto result = kvl::platform::prepareEmulatedRoot (standIns, { badKey });
        EXPECT_TRUE (result.failed()) << badKey;
        EXPECT_TRUE (result.getErrorMessage().contains (badKey)) << badKey;
    }

    EXPECT_TRUE (kvl::platform::prepareEmulatedRoot (standIns.getChildFile ("missing"), {}).wasOk());
}
} // namespace
