/*
 * Checks the bundle seal: how the codesign tool in the emulated root judges sealed, tampered and
 * unsealed bundles, how it answers paths and options it does not handle, and what the signing
 * calls refuse to seal. The CodeSign fixture writes a fresh bundle with an executable, an
 * Info.plist and one nested strings file before each test. It also provides ways to run the
 * verifier and to hand-build a correctly signed seal from a written listing. VerdictsOnBundles
 * signs, alters, verifies and then rebuilds the bundle for every case, so no case sees another's
 * changes.
 */
#include "platform/Sha256.h"
#include "tests/macstandins/MacFixture.h"
#include "tools/mac-standins/format/CodeSignature.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using kvl::test::PreparedMac;
using kvl::test::runTool;

class CodeSign : public testing::Test
{
protected:
    // Each test gets its own emulated root and keys, built when the fixture is constructed and
    // before SetUp runs.
    PreparedMac mac;
    juce::File bundle;

    // Runs before each test and is called again by hand between the cases of VerdictsOnBundles;
    // the strings file gives the seal a third, nested resource to list.
    void SetUp() override
    {
        ASSERT_TRUE (mac.prepared.wasOk());
        bundle = kvl::test::writeAppBundle (mac.work(), "KVL Software Center", "1.3.0", "exit 0");
        // create() also makes the missing en.lproj parent folders before the text is written into
        // the file.
        ASSERT_TRUE (bundle.getChildFile ("Contents/Resources/en.lproj/Localizable.strings").create().wasOk());
        ASSERT_TRUE (bundle.getChildFile ("Contents/Resources/en.lproj/Localizable.strings").replaceWithText ("\"a\" = \"b\";"));
    }

    kvl::test::ToolRun verify() const
    {
        // The cases judge the exit code and both outputs of this run.
        return runTool ({ mac.tool ("/usr/bin/codesign"), "--verify", "--deep", "--strict", bundle.getFullPathName() });
    }

    juce::File seal() const { return bundle.getChildFile (kvl::macpkg::codeSignaturePath); }

    /** A seal whose listing is written by hand, correctly signed by key. */
    void writeHandMadeSeal (const std::string& listing, const kvl::macpkg::SigningKey& key) const
    {
        // The signed message is the 22 bytes of the prefix, counting its terminating zero byte,
        // followed by the listing bytes; a hand-made seal is correctly signed only if the message
        // is built exactly this way.
        juce::MemoryBlock message ("kvl-code-signature-v1", 22);
        message.append (listing.data(), listing.size());
        juce::MemoryBlock signature;
        ASSERT_TRUE (kvl::macpkg::signDetached (key.seedHex, message, signature).wasOk());

        // The seal layout is a format line, a signer line with the public key in hex, a signature
        // line in hex, a blank line, and then the listing verbatim.
        const auto header = "kvl-code-signature 1\nsigner " + key.publicKeyHex + "\nsignature "
                            + kvl::macpkg::toHex (signature.getData(), signature.getSize()) + "\n\n";
        // The seal is written as plain bytes with Unix line breaks, so the listing after the blank
        // line stays byte for byte what was signed.
        ASSERT_TRUE (seal().replaceWithText (header + juce::String::fromUTF8 (listing.data(), (int) listing.size()), false, false, "\n"));
    }

    std::string line (const juce::String& path) const
    {
        // Builds one listing line: the file's SHA-256 in hex, one space, the bundle-relative path
        // and a line break; for example, line ("Contents/Info.plist") gives 64 hex digits followed
        // by " Contents/Info.plist\n".
        return (kvl::platform::sha256HexOfFile (bundle.getChildFile (path)) + " " + path + "\n").toStdString();
    }
};

TEST_F (CodeSign, VerdictsOnBundles)
{
    const auto& codeKey = mac.codeKey;
    const auto& stranger = mac.strangerKey;
    // The top message that every tampered-resource case shares; the detail field names which file
    // was affected and how.
    const juce::String sealed ("a sealed resource is missing or invalid");

    struct Case
    {
        const char* what;
        std::function<void()> change; // applied to a bundle signed by the trusted key
        int exitCode;
        juce::String message;
        juce::String detail;
    };

    const std::vector<Case> cases {
        { "valid", [] {}, 0, {}, {} },
        { "altered file", [this]
          { bundle.getChildFile ("Contents/MacOS/KVL Software Center").appendText ("\n# patched\n"); },
          1,
          sealed,
          "file modified: Contents/MacOS/KVL Software Center" },
        { "extra file", [this]
          { bundle.getChildFile ("Contents/Resources/evil.dylib").replaceWithText ("x"); },
          1,
          sealed,
          "file added: Contents/Resources/evil.dylib" },
        { "missing file", [this]
          { bundle.getChildFile ("Contents/Resources/en.lproj/Localizable.strings").deleteFile(); },
          1,
          sealed,
          "file missing: Contents/Resources/en.lproj/Localizable.strings" },
        { "file swapped for a link", [this]
          {
              // The seal lists a regular file under this name, so a link put in its place, here
              // pointing outside the bundle, must be refused.
              const auto strings = bundle.getChildFile ("Contents/Resources/en.lproj/Localizable.strings");
              strings.deleteFile();
              juce::File ("/etc/hostname").createSymbolicLink (strings, true);
          },
          1,
          sealed,
          "not a regular file: Contents/Resources/en.lproj/Localizable.strings" },
        { "unsigned", [this]
          { seal().deleteFile(); },
          1,
          "code object is not signed at all",
          {} },
        // Verification asks whether the seal is intact, not who made it:
        // trusting the signer is left to Gatekeeper, as on a Mac.
        { "intact seal by a signer nobody trusts", [this, &stranger]
          { ASSERT_TRUE (kvl::macpkg::signBundle (bundle, stranger.seedHex).wasOk()); },
          0,
          {},
          {} },
        { "listing edited after signing", [this]
          { seal().replaceWithText (seal().loadFileAsString().replace ("Contents/Info.plist", "Contents/Info.plisx"), false, false, "\n"); },
          1,
          "invalid signature (code or signature have been modified)",
          {} },
        { "signature replaced by another key's", [this, &stranger]
          {
              // Keeps the code key's seal, reseals with the stranger key and lifts out only that
              // signature's hex, then puts it into the code key's seal; the listing and signer
              // line stay the same and only the signature no longer matches.
              const auto other = seal().loadFileAsString();
              ASSERT_TRUE (kvl::macpkg::signBundle (bundle, stranger.seedHex).wasOk());
              const auto strangers = seal().loadFileAsString().fromFirstOccurrenceOf ("\nsignature ", false, false).upToFirstOccurrenceOf ("\n", false, false);
              const auto mine = other.fromFirstOccurrenceOf ("\nsignature ", false, false).upToFirstOccurrenceOf ("\n", false, false);
              seal().replaceWithText (other.replace (mine, strangers), false, false, "\n");
          },
          1,
          "invalid signature",
          {} },
        // Signed listings that break the form are refused, whoever signed them.
        { "listing out of order", [this, &codeKey]
          { writeHandMadeSeal (line ("Contents/MacOS/KVL Software Center") + line ("Contents/Info.plist") + line ("Contents/Resources/en.lproj/Localizable.strings"), codeKey); },
          1,
          "invalid signature",
          {} },
        { "listing names a path outside the bundle", [this, &codeKey]
          { writeHandMadeSeal (line ("Contents/Info.plist") + juce::String::repeatedString ("0", 64).toStdString() + " Contents/../../x\n", codeKey); },
          1,
          "invalid signature",
          {} },
        { "listing without its last line break", [this, &codeKey]
          {
              auto listing = line ("Contents/Info.plist");
              // Drops the final line break, so the last listing line is unterminated although the
              // signature over it is correct.
              listing.pop_back();
              writeHandMadeSeal (listing, codeKey);
          },
          1,
          "invalid signature",
          {} },
        { "seal is binary junk", [this]
          {
              // 4096 bytes drawn from a fixed seed, so the junk is the same on every run.
              juce::MemoryBlock junk (4096);
              juce::Random (7).fillBitsRandomly (junk.getData(), junk.getSize());
              seal().replaceWithData (junk.getData(), junk.getSize());
          },
          1,
          "invalid signature",
          {} },
        { "seal is a folder", [this]
          { seal().deleteFile(); seal().createDirectory(); },
          1,
          "invalid signature",
          {} },
    };

    // Every case starts from a bundle freshly sealed by the code key, and its change is applied on
    // top of that seal.
    for (const auto& c : cases)
    {
        ASSERT_TRUE (kvl::macpkg::signBundle (bundle, codeKey.seedHex).wasOk()) << c.what;
        c.change();
        const auto run = verify();

        // No case may write to standard output, whether it passes or fails.
        EXPECT_EQ (run.exitCode, c.exitCode) << c.what << "\n"
                                             << run.err;
        EXPECT_TRUE (run.out.isEmpty()) << c.what << "\n"
                                        << run.out;

        // A pass leaves standard error empty; a failure must begin with the bundle's full path, a
        // colon and the case's message.
        if (c.exitCode == 0)
            EXPECT_TRUE (run.err.isEmpty()) << c.what << "\n"
                                            << run.err;
        else
            EXPECT_TRUE (run.err.startsWith (bundle.getFullPathName() + ": " + c.message)) << c.what << "\n"
                                                                                           << run.err;

        EXPECT_TRUE (run.err.contains (c.detail)) << c.what << "\n"
                                                  << run.err;

        // Back to the bundle of SetUp for the next case.
        seal().deleteRecursively();
        // Deleting the bundle and rerunning SetUp undoes every change, including links and added
        // files, before the next case signs again.
        bundle.deleteRecursively();
        SetUp();
    }
}

TEST_F (CodeSign, PathsThatAreNoSignedBundle)
{
    // A plain script file and an empty folder named like an app; neither is a bundle the tool can
    // judge.
    const auto plain = mac.work().getChildFile ("tool");
    ASSERT_TRUE (plain.replaceWithText ("#!/bin/sh\n"));
    const auto folder = mac.work().getChildFile ("Folder.app");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message;
    };

    // Exit code 1 marks a verification verdict and 2 a command line the tool refuses; this test
    // never signs the fixture's bundle, so verifying it reports that it is not signed.
    const std::vector<Case> cases {
        { { "--verify", mac.work().getChildFile ("nothing.app").getFullPathName() }, 1, "nothing.app: No such file or directory" },
        { { "--verify", plain.getFullPathName() }, 1, "tool: code object is not signed at all" },
        { { "--verify", "--deep", folder.getFullPathName() }, 1, "Folder.app: bundle format unrecognized, invalid, or unsuitable" },
        { { "--verify", bundle.getFullPathName() }, 1, "code object is not signed at all" },
        { { "--sign", "-", bundle.getFullPathName() }, 2, "unrecognized option" },
        { { bundle.getFullPathName() }, 2, "Usage" },
    };

    for (const auto& c : cases)
    {
        // The tool path goes first so that runTool starts it, followed by the case's arguments.
        juce::StringArray arguments (mac.tool ("/usr/bin/codesign"));
        arguments.addArray (c.arguments);
        const auto run = runTool (arguments);

        EXPECT_EQ (run.exitCode, c.exitCode) << c.arguments.joinIntoString (" ");
        EXPECT_TRUE (run.err.contains (c.message)) << c.arguments.joinIntoString (" ") << "\n"
                                                   << run.err;
    }
}

TEST_F (CodeSign, SignerRefusesWhatItCannotSeal)
{
    const auto link = bundle.getChildFile ("Contents/Resources/link");
    // The link points at the bundle's own Info.plist, so signing is expected to refuse links even
    // when they stay inside the bundle.
    ASSERT_TRUE (bundle.getChildFile ("Contents/Info.plist").createSymbolicLink (link, true));
    EXPECT_TRUE (kvl::macpkg::signBundle (bundle, mac.codeKey.seedHex).failed());
    // The link is removed so that the next refusals fail for their own causes.
    link.deleteFile();

    // A seed that is not hex must fail, and so must a folder that is not a bundle.
    EXPECT_TRUE (kvl::macpkg::signBundle (bundle, "not a seed").failed());
    EXPECT_TRUE (kvl::macpkg::signBundle (mac.work(), mac.codeKey.seedHex).failed());
    // None of the failed attempts may leave a seal file in the bundle.
    EXPECT_FALSE (seal().exists());

    // The sealed-file list is built directly, with a path that climbs out of the bundle next to a
    // 64-digit hash; making the seal must fail.
    kvl::macpkg::SealedFiles unsafe { { "Contents/../../etc/passwd", juce::String::repeatedString ("0", 64).toStdString() } };
    juce::MemoryBlock written;
    EXPECT_TRUE (kvl::macpkg::makeCodeSignature (unsafe, mac.codeKey.seedHex, written).failed());
}
} // namespace
