// The service's update channel as the program's self-update meets it: the
// manifest checked with the build's public key, the installer downloaded and
// verified (size, digest and the Gatekeeper stand-in trusting the service's
// key), and every broken variant refused with the program's own text.

#include "tests/standin/ServicePackages.h"

#include "kvl/BuildSettings.h"
#include "tools/mac-standins/format/CodeSignature.h"
#include "update/AppUpdater.h"

namespace kvl::test
{
namespace
{
    // The downloaded installer is stored under this name, so download, verifyInstaller and
    // readArchive all work on the same file.
    constexpr const char* installerName = "KVL-Software-Center-0.2.6.pkg";

    class UpdateChannelTest : public ServicePackageTest
    {
    protected:
        void SetUp() override
        {
            // The macro is empty when there is no test key; the skip happens before the base
            // SetUp, so no scope is created.
            if (juce::String (KVL_TEST_UPDATE_PRIVATE_KEY_FILE).isEmpty())
                GTEST_SKIP() << "this build checks updates with a vendor key, so the service cannot sign its manifest";

            ServicePackageTest::SetUp();
        }

        // The default running version is one below the served release 0.2.6, so a normal manifest
        // reports an update. The manifest is read from this test's scope, so the scope's setUpdate
        // variants apply.
        update::CheckResult check (const juce::String& runningVersion = "0.2.5")
        {
            return update::check (scope().manifestUrl(), runningVersion, build::updatePublicKey, true);
        }

        juce::File target() const { return work().getChildFile ("Updates").getChildFile (installerName); }
    };

    TEST_F (UpdateChannelTest, TheSignedReleaseIsTheServicesApplicationPackage)
    {
        const auto checked = check();
        ASSERT_TRUE (checked.result.wasOk()) << checked.result.getErrorMessage();
        EXPECT_TRUE (checked.updateAvailable);
        EXPECT_EQ (checked.release.version, "0.2.6");
        EXPECT_EQ (checked.release.filename, installerName);
        EXPECT_EQ (checked.release.url, scope().siteUrl() + "/wp-content/uploads/kvl-center/updates/" + installerName);

        // A running version equal to the release is not an update.
        EXPECT_FALSE (check ("0.2.6").updateAvailable);

        const auto downloaded = update::download (checked.release, target(), {}, {}, true);
        ASSERT_TRUE (downloaded.wasOk()) << downloaded.getErrorMessage();
        const auto verified = update::verifyInstaller (checked.release, target(), true);
        EXPECT_TRUE (verified.wasOk()) << verified.getErrorMessage();

        auto service = ServiceClient::inScope (standin(), scope());
        const auto served = service.get (juce::String ("/wp-content/uploads/kvl-center/updates/") + installerName);
        // The size the service sends must equal the size in the signed manifest.
        EXPECT_EQ (served.header ("Content-Length"), std::to_string (checked.release.sizeBytes));

        // An application package: the bundle at the new version, sealed by the
        // service's code-signing key, its program saying which version it is.
        macpkg::Archive archive;
        ASSERT_TRUE (macpkg::readArchive (target(), archive).wasOk());
        EXPECT_EQ (archive.signerKeyHex, installerKey());

        const auto payload = work().getChildFile ("payload");
        ASSERT_TRUE (payload.createDirectory().wasOk());
        ASSERT_TRUE (macpkg::unpackArchive (target(), archive, payload, false).wasOk());

        const auto bundle = payload.getChildFile ("Applications/KVL Software Center.app");
        const auto seal = macpkg::checkBundleSignature (bundle);
        EXPECT_EQ (seal.state, macpkg::CodeSignatureState::valid);
        EXPECT_EQ (seal.signerKeyHex, codeSigningKey());
        EXPECT_TRUE (bundle.getChildFile ("Contents/Info.plist").loadFileAsString().contains ("<string>0.2.6</string>"));

        juce::ChildProcess program;
        // The bundle's executable is run through /bin/sh, and its trimmed output names the
        // version.
        ASSERT_TRUE (program.start (juce::StringArray { "/bin/sh", bundle.getChildFile ("Contents/MacOS/KVL Software Center").getFullPathName() }));
        EXPECT_EQ (program.readAllProcessOutput().trim(), "KVL Software Center 0.2.6");
    }

    TEST_F (UpdateChannelTest, EveryBrokenVariantIsRefusedWithItsOwnText)
    {
        struct Case
        {
            const char* variant;
            const char* checkError; ///< empty: the check succeeds
            const char* downloadError; ///< empty: no download is tried
        };

        // Each variant fails at exactly one stage. The check errors end the case there; the
        // download errors need a check that succeeds first.
        const Case cases[] {
            { "bad_signature", "La firma Ed25519 del manifiesto no es válida.", "" },
            { "reencoded_payload", "La firma Ed25519 del manifiesto no es válida.", "" },
            { "foreign_host", "Instalador de actualización no autorizado.", "" },
            { "redirect", "No se pudo consultar el canal oficial de actualizaciones.", "" },
            { "not_found", "El canal oficial de actualizaciones aún no está publicado.", "" },
            { "wrong_size", "", "El tamaño servido no coincide con el manifiesto firmado." },
            { "wrong_digest", "", "El SHA-256 del instalador no coincide con el manifiesto firmado." },
            { "extra_byte", "", "El instalador supera el tamaño firmado." },
            { "largest_manifest", "", "" },
            { "oversized_manifest", "Manifiesto de actualización demasiado grande.", "" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.variant);
            ASSERT_TRUE (scope().setUpdate (c.variant).wasOk());
            const auto checked = check();

            // An empty C string has the terminator as its first character, so this tests "expected
            // to fail at the check".
            if (*c.checkError != 0)
            {
                EXPECT_EQ (checked.result.getErrorMessage(), juce::String::fromUTF8 (c.checkError));
                EXPECT_FALSE (checked.updateAvailable);
                continue;
            }

            ASSERT_TRUE (checked.result.wasOk()) << checked.result.getErrorMessage();
            ASSERT_TRUE (checked.updateAvailable);

            // largest_manifest has both texts empty: only a successful check is expected.
            if (*c.downloadError == 0)
                continue;

            const auto downloaded = update::download (checked.release, target(), {}, {}, true);
            EXPECT_EQ (downloaded.getErrorMessage(), juce::String::fromUTF8 (c.downloadError));
            // A refused download must leave neither the target nor its ".partial" sibling.
            EXPECT_FALSE (target().exists());
            EXPECT_FALSE (target().getSiblingFile (juce::String (installerName) + ".partial").exists());
        }

        // The two size variants lie on either side of the check's limit, and
        // each is a manifest the check accepts once it has read it whole.
        auto service = ServiceClient::inScope (standin(), scope());

        // 131072 is 128 × 1024 bytes: the largest size the check accepts, and one byte more.
        for (const auto& [variant, bytes] : { std::pair { "largest_manifest", 131072 }, std::pair { "oversized_manifest", 131073 } })
        {
            SCOPED_TRACE (variant);
            ASSERT_TRUE (scope().setUpdate (variant).wasOk());
            const auto served = service.get (standinManifestPath);
            EXPECT_EQ (served.body.size(), (size_t) bytes);

            // Parsing the fetched body directly shows that the oversized manifest is valid in
            // itself, so check() refuses it only for its size.
            const auto parsed = update::parseSignedManifest (juce::String::fromUTF8 (served.body.data(), (int) served.body.size()), "0.2.5", build::updatePublicKey, true);
            EXPECT_TRUE (parsed.result.wasOk()) << parsed.result.getErrorMessage();
            EXPECT_EQ (parsed.release.version, "0.2.6");
        }

        // An older release is signed properly: no update, and nothing wrong.
        ASSERT_TRUE (scope().setUpdate ("older_version").wasOk());
        // older_version is properly signed but carries 0.2.4, so the check succeeds with no
        // update.
        const auto older = check();
        EXPECT_TRUE (older.result.wasOk()) << older.result.getErrorMessage();
        EXPECT_FALSE (older.updateAvailable);
        EXPECT_EQ (older.release.version, "0.2.4");

        // Back to normal, in this scope only.
        ASSERT_TRUE (scope().setUpdate ("normal").wasOk());
        EXPECT_TRUE (check().updateAvailable);
        // An unknown variant name is refused by the service's control request.
        EXPECT_FALSE (scope().setUpdate ("broken_somehow").wasOk());
    }
} // namespace
} // namespace kvl::test
