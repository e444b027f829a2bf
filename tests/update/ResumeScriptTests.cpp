#include "platform/Locations.h"
#include "tests/macstandins/MacFixture.h"
#include "tests/support/Waiting.h"
#include "update/UpdateDetail.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using kvl::test::PreparedMac;
using kvl::test::waitUntil;

// The script runs the stand-ins for the Installer, PlistBuddy, codesign and
// open of a prepared root, without waiting between its passes.
TEST (ResumeScript, RelaunchesOnlyTheExpectedVersionWithAValidSignature)
{
    enum class Key
    {
        trusted,
        stranger,
        none
    };

    struct Case
    {
        const char* what;
        const char* packageVersion;
        Key packageSigner;
        Key codeSigner;
        const char* prompt;
        bool packageExists;
        int passes;
        int expectedStatus;
        const char* installerSays; // nullptr: the Installer never starts
    };

    const Case cases[] = {
        { "installed and validly signed", "1.3.0", Key::trusted, Key::trusted, "", true, 600, 0, "successful" },
        { "installation declined", "1.3.0", Key::trusted, Key::trusted, "decline", true, 3, 1, "declined" },
        { "another version installed", "1.2.9", Key::trusted, Key::trusted, "", true, 3, 1, "successful" },
        // An intact seal passes verification whoever made it; the package's
        // signature is what the Installer trusts or refuses.
        { "code signed by a key nobody trusts, inside a trusted package", "1.3.0", Key::trusted, Key::stranger, "", true, 600, 0, "successful" },
        { "not code signed", "1.3.0", Key::trusted, Key::none, "", true, 3, 1, "successful" },
        { "package refused by the Installer", "1.3.0", Key::stranger, Key::trusted, "", true, 3, 1, "can't be installed" },
        { "package missing: the Installer does not open", "1.3.0", Key::trusted, Key::trusted, "", false, 3, 1, nullptr },
    };

    for (const auto& c : cases)
    {
        PreparedMac mac;
        ASSERT_TRUE (mac.prepared.wasOk());

        const auto seedOf = [&mac] (Key key, const juce::String& trustedSeed)
        { return key == Key::trusted ? trustedSeed : key == Key::stranger ? mac.strangerKey.seedHex
                                                                          : juce::String(); };

        // A package path that a careless script would split or expand.
        const auto marker = mac.work().getChildFile ("relaunched");
        const auto folderName = juce::String ("kvl 'quoted' $HOME `x`");
        ASSERT_TRUE (mac.work().getChildFile (folderName).createDirectory().wasOk());
        const auto package = mac.appPackage (folderName + "/KVL 1.3.0.pkg",
                                             c.packageVersion,
                                             "printf '%s' \"$KVL_PLATFORM_ROOT\" > '" + marker.getFullPathName() + "'",
                                             seedOf (c.packageSigner, mac.packageKey.seedHex),
                                             seedOf (c.codeSigner, mac.codeKey.seedHex));

        if (! c.packageExists)
            package.deleteFile();

        mac.setSwitch ("installer-app-prompt", c.prompt);

        // In the failing cases the Installer has run once before the script
        // starts, so that its few passes see what the Installer left behind.
        if (c.expectedStatus != 0 && c.installerSays != nullptr)
        {
            const auto opened = kvl::test::runTool ({ mac.tool ("/usr/bin/open"), "-a", "Installer", package.getFullPathName() });
            ASSERT_EQ (opened.exitCode, 0) << c.what << "\n"
                                           << opened.err;
            ASSERT_TRUE (mac.installerLogged (c.installerSays)) << c.what << "\n"
                                                                << mac.installLog().joinIntoString ("\n");
        }

        const auto script = mac.work().getChildFile ("resume.sh");
        ASSERT_TRUE (script.replaceWithText (kvl::update::detail::resumeScript (kvl::update::detail::platformResumeScriptTools(), 0, c.passes), false, false, "\n"));

        const auto run = kvl::test::runTool ({ "/bin/sh", script.getFullPathName(), package.getFullPathName(), "1.3.0" });
        EXPECT_EQ (run.exitCode, c.expectedStatus) << c.what << "\n"
                                                   << run.err;

        if (c.installerSays != nullptr)
            EXPECT_TRUE (mac.installerLogged (c.installerSays)) << c.what << "\n"
                                                                << mac.installLog().joinIntoString ("\n");
        else
            EXPECT_TRUE (mac.installLog().isEmpty()) << c.what;

        if (c.expectedStatus == 0)
        {
            ASSERT_TRUE (waitUntil ([&]
                                    { return marker.loadFileAsString() == mac.root.folder().getFullPathName(); }))
                << c.what;
        }
        else
        {
            // The script has ended, so nothing can relaunch the application later.
            EXPECT_FALSE (marker.exists()) << c.what;
        }
    }
}
} // namespace
