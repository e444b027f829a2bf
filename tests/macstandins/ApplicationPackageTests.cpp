/*
 * Checks building an application package from a bundle: describing it with a new version and a
 * fresh code seal, refusing bundles that cannot be packaged, and driving the same work through the
 * build tool's command line. Each test makes its own emulated root through PreparedMac, writes
 * bundles into its work folder, and inspects the result either through the package library calls
 * or by running the tools placed at Mac paths in that root. The first test chains describe, write
 * archive, read archive and unpack, so each step's output feeds the next, and it judges only the
 * unpacked copy's seal.
 */
#include "platform/PropertyList.h"
#include "tests/macstandins/MacFixture.h"
#include "tools/mac-standins/PropertyListValue.h"
#include "tools/mac-standins/format/ApplicationPackage.h"
#include "tools/mac-standins/format/CodeSignature.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using kvl::test::PreparedMac;
using kvl::test::runTool;

// Returns the text of the first entry whose path matches exactly, or an empty string when no entry
// has that path.
juce::String entryText (const kvl::macpkg::Description& description, const juce::String& path)
{
    for (const auto& entry : description.entries)
        if (entry.path == path)
            return entry.data.toString();

    return {};
}

TEST (ApplicationPackage, VersionsAndSealsACopyOfTheBundle)
{
    PreparedMac mac;
    ASSERT_TRUE (mac.prepared.wasOk());

    // A bundle with a stale seal and an Info.plist that lacks the version.
    const auto bundle = kvl::test::writeAppBundle (mac.work(), "KVL Software Center", {}, "exit 0");
    // The old seal is made with the key no root setting names, so the final check for the code
    // key's public key shows the seal was replaced rather than kept.
    ASSERT_TRUE (kvl::macpkg::signBundle (bundle, mac.strangerKey.seedHex).wasOk());
    // Kept so the test can show below that describing works on a copy and leaves the source
    // Info.plist untouched.
    const auto originalPlist = bundle.getChildFile ("Contents/Info.plist").loadFileAsString();

    kvl::macpkg::ApplicationPackageOptions options;
    options.bundle = bundle;
    options.version = "0.2.6";
    options.codeSigningSeedHex = mac.codeKey.seedHex;

    kvl::macpkg::Description description;
    // Only the bundle, the version and the code-signing seed are given; the archive is signed
    // later, by writeArchive, with a separate key.
    ASSERT_TRUE (kvl::macpkg::describeApplicationPackage (options, description).wasOk());
    EXPECT_EQ (description.identifier, "com.tavrin.pkg.kvlsoftwarecenter");
    EXPECT_EQ (description.version, "0.2.6");

    const auto plistText = entryText (description, "Applications/KVL Software Center.app/Contents/Info.plist");
    // The rewritten Info.plist entry must still parse; the byte count is taken from the UTF-8
    // form, so non-ASCII text is measured correctly.
    const auto plist = kvl::platform::parsePropertyList (plistText.toRawUTF8(), plistText.getNumBytesAsUTF8());
    ASSERT_NE (plist, nullptr) << plistText;

    // The source plist had neither key, yet both are expected to carry the version from the
    // options.
    for (const auto* key : { "CFBundleShortVersionString", "CFBundleVersion" })
    {
        const auto* value = kvl::standin::topLevelValue (*plist, key);
        ASSERT_NE (value, nullptr) << key;
        EXPECT_EQ (value->getAllSubText(), "0.2.6") << key;
    }

    EXPECT_EQ (bundle.getChildFile ("Contents/Info.plist").loadFileAsString(), originalPlist) << "the source bundle is not changed";

    // Written out, the bundle carries the new seal by the given key.
    const auto unpacked = mac.work().getChildFile ("unpacked");
    ASSERT_TRUE (unpacked.createDirectory().wasOk());
    const auto package = mac.work().getChildFile ("app.pkg");
    // The archive is signed with the package key, which differs from the code key that sealed the
    // bundle inside it.
    ASSERT_TRUE (kvl::macpkg::writeArchive (description, package, mac.packageKey.seedHex).wasOk());
    kvl::macpkg::Archive archive;
    ASSERT_TRUE (kvl::macpkg::readArchive (package, archive).wasOk());
    ASSERT_TRUE (kvl::macpkg::unpackArchive (package, archive, unpacked, false).wasOk());

    // The verdict is taken on the unpacked copy, so what is checked is what the package carries.
    const auto check = kvl::macpkg::checkBundleSignature (unpacked.getChildFile ("Applications/KVL Software Center.app"));
    EXPECT_EQ (check.state, kvl::macpkg::CodeSignatureState::valid) << check.problems.joinIntoString ("\n");
    EXPECT_EQ (check.signerKeyHex, mac.codeKey.publicKeyHex);
}

TEST (ApplicationPackage, RefusesBundlesItCannotPackage)
{
    PreparedMac mac;
    ASSERT_TRUE (mac.prepared.wasOk());

    const auto withLink = kvl::test::writeAppBundle (mac.work().getChildFile ("a"), "Linked", "1.0", "exit 0");
    // Replaces Contents/Resources with a link to /etc; packaging must refuse the link rather than
    // take in files from outside the bundle.
    ASSERT_TRUE (juce::File ("/etc").createSymbolicLink (withLink.getChildFile ("Contents/Resources"), true));

    const auto withoutPlist = kvl::test::writeAppBundle (mac.work().getChildFile ("b"), "Bare", "1.0", "exit 0");
    ASSERT_TRUE (withoutPlist.getChildFile ("Contents/Info.plist").deleteFile());

    const auto badPlist = kvl::test::writeAppBundle (mac.work().getChildFile ("c"), "Bad", "1.0", "exit 0");
    ASSERT_TRUE (badPlist.getChildFile ("Contents/Info.plist").replaceWithText ("not a property list"));

    // A bare folder without the .app suffix or any contents.
    const auto notApp = mac.work().getChildFile ("d/Plain");
    ASSERT_TRUE (notApp.createDirectory().wasOk());

    struct Case
    {
        juce::File bundle;
        juce::String version;
        juce::String message;
    };

    const std::vector<Case> cases {
        { withLink, "1.0", "symbolic link" },
        { withoutPlist, "1.0", "no Contents/Info.plist" },
        { badPlist, "1.0", "not a property list" },
        { notApp, "1.0", "not an application bundle" },
        { kvl::test::writeAppBundle (mac.work().getChildFile ("e"), "Fine", "1.0", "exit 0"), {}, "needs a version" },
    };

    for (const auto& c : cases)
    {
        kvl::macpkg::ApplicationPackageOptions options;
        options.bundle = c.bundle;
        options.version = c.version;
        // Every case writes to the same target; since each case must fail, the later check that no
        // file exists also shows that a failed write leaves nothing behind.
        const auto target = mac.work().getChildFile ("out.pkg");
        const auto written = kvl::macpkg::writeApplicationPackage (options, target);

        // Messages are matched by substring, so each case pins only the key phrase of its error.
        EXPECT_TRUE (written.getErrorMessage().contains (c.message)) << c.bundle.getFullPathName() << ": " << written.getErrorMessage();
        EXPECT_FALSE (target.exists()) << c.bundle.getFullPathName();
    }
}

TEST (ApplicationPackage, BuildToolMakesAnInstallablePackage)
{
    PreparedMac mac;
    ASSERT_TRUE (mac.prepared.wasOk());

    // KVL_TEST_PKGBUILD is a build-time macro holding the path of the build tool.
    const auto pkgbuild = juce::String (KVL_TEST_PKGBUILD);
    const auto bundle = kvl::test::writeAppBundle (mac.work(), "KVL Software Center", "0.2.5", "exit 0");
    const auto packageSeed = mac.work().getChildFile ("package.seed");
    const auto codeSeed = mac.work().getChildFile ("code.seed");
    // The seeds reach the tool as files, each ending in a line break.
    ASSERT_TRUE (packageSeed.replaceWithText (mac.packageKey.seedHex + "\n"));
    ASSERT_TRUE (codeSeed.replaceWithText (mac.codeKey.seedHex + "\n"));
    const auto package = mac.work().getChildFile ("KVL Software Center 0.2.6.pkg");

    const auto built = runTool ({ pkgbuild, "app", "--bundle", bundle.getFullPathName(), "--version", "0.2.6", "--sign", packageSeed.getFullPathName(), "--codesign", codeSeed.getFullPathName(), package.getFullPathName() });
    ASSERT_EQ (built.exitCode, 0) << built.err;

    const auto inspected = runTool ({ pkgbuild, "inspect", package.getFullPathName() });
    EXPECT_TRUE (inspected.out.contains ("version: 0.2.6\n")) << inspected.out;
    EXPECT_TRUE (inspected.out.contains ("signer: " + mac.packageKey.publicKeyHex + "\n")) << inspected.out;
    // The seal file listed inside the app shows that --codesign sealed the bundle before it was
    // packed.
    EXPECT_TRUE (inspected.out.contains ("Applications/KVL Software Center.app/Contents/_CodeSignature/KVLSignature")) << inspected.out;

    // The install assessment passes because the emulated root was prepared with the package key's
    // public key as its installer key.
    const auto assessed = runTool ({ mac.tool ("/usr/sbin/spctl"), "--assess", "--type", "install", package.getFullPathName() });
    EXPECT_EQ (assessed.exitCode, 0) << assessed.err;

    // Signing a bundle in place.
    const auto resigned = runTool ({ pkgbuild, "codesign", "--sign", codeSeed.getFullPathName(), bundle.getFullPathName() });
    EXPECT_EQ (resigned.exitCode, 0) << resigned.err;
    EXPECT_EQ (runTool ({ mac.tool ("/usr/bin/codesign"), "--verify", bundle.getFullPathName() }).exitCode, 0);
}
} // namespace
