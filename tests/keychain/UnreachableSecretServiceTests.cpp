#include "service/SecureStore.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace
{
using kvl::test::ScopedEnvironment;

// Every call fails with notAvailable and nothing is written, for each way a
// session bus can be missing: an address where no bus listens, and no
// address at all, where the bus library would start one with a helper
// program that this machine does not have.
TEST (UnreachableSecretService, EveryCallFailsWithNotAvailableAndNothingIsWritten)
{
    for (const bool withAddress : { true, false })
    {
        SCOPED_TRACE (withAddress ? "an address where no bus listens" : "no address, no helper to start a bus");

        const juce::TemporaryFile folder;
        const auto base = folder.getFile();
        ASSERT_TRUE (base.createDirectory());
        const auto home = base.getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());

        // A home of our own, and libsecret asked for its file storage: the
        // store must still refuse rather than keep the session anywhere else.
        const auto bus = "unix:path=" + base.getChildFile ("no-bus").getFullPathName();
        const ScopedEnvironment busAddress { "DBUS_SESSION_BUS_ADDRESS", withAddress ? bus.toRawUTF8() : nullptr },
            searchPath { "PATH", home.getFullPathName().toRawUTF8() },
            display { "DISPLAY", ":0" }, // as in a desktop session, where the bus library may start a bus
            homeFolder { "HOME", home.getFullPathName().toRawUTF8() },
            dataHome { "XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8() },
            configHome { "XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8() },
            cacheHome { "XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8() },
            runtimeDir { "XDG_RUNTIME_DIR", base.getFullPathName().toRawUTF8() },
            backend { "SECRET_BACKEND", "file" };

        const kvl::SecureStore store { "5c0ffee5" };
        EXPECT_EQ (store.save (R"({"token":"a1","expires_at":1900000000})").getErrorMessage(), "Keychain: -25291");

        juce::String text = "left over";
        EXPECT_EQ (store.read (text).getErrorMessage(), "Keychain: -25291");
        EXPECT_TRUE (text.isEmpty());

        EXPECT_EQ (store.erase().getErrorMessage(), "Keychain: -25291");

        const auto written = base.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
        EXPECT_EQ (written.size(), 1) << "only the empty home may exist, found " << written[0].getFullPathName();
        EXPECT_TRUE (base.deleteRecursively());
    }
}
} // namespace
