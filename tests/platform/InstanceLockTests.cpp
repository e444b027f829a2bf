/*
 * Tests InstanceLock, which lets one holder at a time claim a root folder; a second lock on the
 * same root reports takenElsewhere until the first is destroyed. A fixture makes a throwaway base
 * folder and points XDG_RUNTIME_DIR at a run folder inside it, so lock files land there. The cases
 * check that two spellings of one root share a lock file, and that each runtime folder keeps its
 * own locks. They also check that an unusable runtime folder falls back to XDG_CACHE_HOME, and
 * that a child process started by the holder does not keep the lock.
 */
#include "platform/ChildProcess.h"
#include "platform/InstanceLock.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using kvl::platform::InstanceLock;
using State = InstanceLock::State;

/** A throwaway folder with a runtime folder of its own in it, so that the
    locks taken here never meet a running program's. */
class InstanceLockTest : public ::testing::Test
{
protected:
    // Creates a subfolder of base with mode 0700, the owner-only access a per-user runtime folder
    // has.
    juce::File runtimeFolder (const juce::String& name) const
    {
        const auto folder = base.getChildFile (name);
        EXPECT_TRUE (folder.createDirectory().wasOk());
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        return folder;
    }

    juce::File base = juce::File::createTempFile ("kvl-instance-lock");
    // Members initialise in declaration order, so base exists before runtime's initialiser creates
    // the run folder inside it.
    bool created = base.createDirectory().wasOk();
    kvl::test::ScopedEnvironment runtime { "XDG_RUNTIME_DIR", runtimeFolder ("run").getFullPathName().toRawUTF8() };

    ~InstanceLockTest() override { base.deleteRecursively(); }
};

TEST_F (InstanceLockTest, OneHolderPerRootUntilItEnds)
{
    const auto mac = base.getChildFile ("mac");
    const auto otherMac = base.getChildFile ("other-mac");
    auto first = std::make_unique<InstanceLock> (mac);

    EXPECT_EQ (first->state(), State::held);
    // This temporary lock is destroyed at the end of the statement and holds nothing afterwards.
    EXPECT_EQ (InstanceLock (mac).state(), State::takenElsewhere);
    EXPECT_EQ (InstanceLock (otherMac).state(), State::held);

    // Destroying the first holder frees the root for the next lock.
    first.reset();
    EXPECT_EQ (InstanceLock (mac).state(), State::held);
}

TEST_F (InstanceLockTest, OneRootSpelledTwoWaysSharesItsLock)
{
    const auto mac = base.getChildFile ("mac");
    ASSERT_TRUE (mac.getChildFile ("Applications").createDirectory().wasOk());
    const auto link = base.getChildFile ("link-to-mac");
    ASSERT_TRUE (mac.createSymbolicLink (link, true));

    const InstanceLock held (mac);
    ASSERT_EQ (held.state(), State::held);

    // Both the symbolic link and the path through Applications/.. must resolve to the lock file of
    // mac itself.
    for (const auto& spelling : { link, mac.getChildFile ("Applications/..") })
    {
        SCOPED_TRACE (spelling.getFullPathName());
        EXPECT_EQ (InstanceLock::fileFor (spelling), InstanceLock::fileFor (mac));
        EXPECT_EQ (InstanceLock (spelling).state(), State::takenElsewhere);
    }

    // A root that does not exist yet resolves through its nearest folder.
    EXPECT_EQ (InstanceLock::fileFor (link.getChildFile ("new")), InstanceLock::fileFor (mac.getChildFile ("new")));
}

TEST_F (InstanceLockTest, EachUserLocksInTheirOwnRuntimeFolder)
{
    const auto mac = base.getChildFile ("mac");
    const InstanceLock mine (mac);
    ASSERT_EQ (mine.state(), State::held);
    EXPECT_TRUE (InstanceLock::fileFor (mac).isAChildOf (base.getChildFile ("run")));

    // With XDG_RUNTIME_DIR pointed at another folder, the same root can be taken again while mine
    // is still held.
    const kvl::test::ScopedEnvironment otherUser ("XDG_RUNTIME_DIR", runtimeFolder ("run-other").getFullPathName().toRawUTF8());
    EXPECT_EQ (InstanceLock (mac).state(), State::held);
}

TEST_F (InstanceLockTest, WithoutAUsableRuntimeFolderTheCacheHomeHoldsTheLock)
{
    const kvl::test::ScopedEnvironment cache ("XDG_CACHE_HOME", base.getChildFile ("cache").getFullPathName().toRawUTF8());
    const auto mac = base.getChildFile ("mac");

    // Unset, empty, relative and nonexistent values each make the cache folder hold the lock.
    for (const char* value : { (const char*) nullptr, "", "relative/run", "/nonexistent/run" })
    {
        SCOPED_TRACE (value == nullptr ? "unset" : value);
        const kvl::test::ScopedEnvironment noRuntime ("XDG_RUNTIME_DIR", value);
        EXPECT_TRUE (InstanceLock::fileFor (mac).isAChildOf (base.getChildFile ("cache")));

        const InstanceLock held (mac);
        EXPECT_EQ (held.state(), State::held);
        EXPECT_EQ (InstanceLock (mac).state(), State::takenElsewhere);
    }
}

TEST_F (InstanceLockTest, ProgramsStartedByTheHolderDoNotKeepTheLock)
{
    // The update hand-off script outlives the program and starts the new
    // version, which must get the lock.
    const auto mac = base.getChildFile ("mac");
    auto held = std::make_unique<InstanceLock> (mac);
    ASSERT_EQ (held->state(), State::held);

    // The child starts while the lock is held and is still running when the lock is released.
    const auto child = kvl::platform::startChild ({ "/bin/sleep", "30" });
    ASSERT_GT (child, 0);
    held.reset();

    EXPECT_EQ (InstanceLock (mac).state(), State::held);
    kvl::platform::killChild (child);
}
} // namespace
