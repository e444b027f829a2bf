// The service's installer packages as the program meets them: read back with
// the container library, and installed by the program's own install job
// through the stand-ins for the macOS tools into an emulated Mac that trusts
// the service's keys.

#include "tests/standin/ServicePackages.h"

#include "catalog/InstallationScanner.h"
#include "install/InstallFlow.h"
#include "install/PackageDownload.h"
#include "install/PackageInstaller.h"
#include "platform/PropertyList.h"
#include "tools/mac-standins/format/CodeSignature.h"

#include <unistd.h>

#include <set>

namespace kvl::test
{
namespace
{
    // Returns the text of the element that follows the first top-level `<key>` whose text equals
    // `key`. Only the direct children of the root `dict` are searched, so keys inside nested
    // dictionaries are never matched. The result is an empty string when the file does not parse,
    // has no `dict`, lacks the key, or has the key as its last element.
    juce::String plistValue (const juce::File& plist, const juce::String& key)
    {
        const auto xml = platform::readPropertyListFile (plist);
        const auto* dict = xml != nullptr ? xml->getChildByName ("dict") : nullptr;

        // A key counts only if an element follows it; otherwise the loop goes on and can end with
        // the empty result.
        for (auto* child = dict != nullptr ? dict->getFirstChildElement() : nullptr; child != nullptr; child = child->getNextElement())
            if (child->hasTagName ("key") && child->getAllSubText() == key && child->getNextElement() != nullptr)
                return child->getNextElement()->getAllSubText();

        return {};
    }

    // Checks for the binary property-list magic at the start of the file. The prefix is plain
    // ASCII, so reading the file as text is enough. A missing or empty file gives an empty string
    // and so counts as not binary.
    bool isBinaryPlist (const juce::File& plist)
    {
        return plist.loadFileAsString().startsWith ("bplist00");
    }

    /** The bundles an unpacked payload installs, by payload path. */
    std::vector<juce::File> bundlesIn (const juce::File& payload)
    {
        // Looks only in these three payload folders, one level deep, for directories matching each
        // pattern. Bundles anywhere else are not reported. A missing folder adds nothing. The
        // order is components, then VST3, then applications, which is why callers that compare
        // lists sort them first.
        std::vector<juce::File> bundles;

        for (const auto& [folder, pattern] : { std::pair { "Library/Audio/Plug-Ins/Components", "*.component" },
                                               { "Library/Audio/Plug-Ins/VST3", "*.vst3" },
                                               { "Applications", "*.app" } })
            for (const auto& bundle : payload.getChildFile (folder).findChildFiles (juce::File::findDirectories, false, pattern))
                bundles.push_back (bundle);

        return bundles;
    }

    /** The packages of packages.json that are built, with their recipes. */
    juce::Array<juce::var> builtPackages()
    {
        // Entries without a "build" recipe are skipped, so packages that are only described in the
        // fixture are never fetched or unpacked here.
        const auto fixture = juce::JSON::parse (juce::File (KVL_STANDIN_FIXTURES_DIR).getChildFile ("packages.json"));
        juce::Array<juce::var> built;

        for (const auto& package : *fixture["packages"].getArray())
            if (package.hasProperty ("build"))
                built.add (package);

        return built;
    }

    // The service and the program name products by slug: a product only the
    // service knows could never be shown, installed or found.
    TEST (ServiceFixtureTest, EveryProductOfTheServiceIsOneTheProgramKnows)
    {
        // A slug the service lists but the catalog lacks fails the expectation, and the slug is
        // printed as its message.
        juce::StringArray programSlugs;

        for (const auto& product : catalog())
            programSlugs.add (product.slug);

        const auto fixture = juce::JSON::parse (juce::File (KVL_STANDIN_FIXTURES_DIR).getChildFile ("products.json"));

        for (const auto& product : *fixture["products"].getArray())
            EXPECT_TRUE (programSlugs.contains (product["slug"].toString())) << product["slug"].toString();
    }

    using ShelfPackageTest = ServicePackageTest;

    // Every built package, whatever its wrapping, holds one installer package
    // signed by the service's installer key, whose bundles are code-signed by
    // its code-signing key and carry the identifier and executable the
    // program looks for, at the package's version.
    TEST_F (ShelfPackageTest, EveryBuiltPackageIsSignedAndHoldsSealedBundlesOfItsVersion)
    {
        // The set of bundle identifiers from the program's catalog; each bundle found below must
        // match exactly one of them.
        const auto catalogIds = []
        {
            std::set<juce::String> ids;
            for (const auto& product : catalog())
                ids.insert (product.bundleId);
            return ids;
        }();

        auto service = client();

        for (const auto& package : builtPackages())
        {
            const auto filename = package["filename"].toString();
            SCOPED_TRACE (filename);

            const auto file = fetchPackage (service, filename, work());
            // The fallback is the fetched size itself, so a package with no described "size"
            // passes trivially, while one that describes it must match to the byte.
            ASSERT_EQ (file.getSize(), package.getProperty ("size", file.getSize()).operator juce::int64()) << "a described size is exact";

            // Only the "two_installers" defect expects a second installer; every other package
            // must unwrap to exactly one. Only the first installer is inspected further.
            const auto defect = package["build"]["defect"].toString();
            std::vector<juce::File> installers;
            ASSERT_TRUE (unwrapInstallers (file, work(), installers).wasOk());
            ASSERT_EQ (installers.size(), defect == "two_installers" ? 2u : 1u);

            macpkg::Archive archive;
            ASSERT_TRUE (macpkg::readArchive (installers.front(), archive).wasOk());
            EXPECT_EQ (archive.kind, macpkg::Kind::installerPackage);
            EXPECT_EQ (archive.version, package["version"].toString());

            // An unsigned package must carry no signer key at all. Every other package must have a
            // valid signature made by the service's installer key.
            if (defect == "unsigned")
            {
                EXPECT_TRUE (archive.signerKeyHex.isEmpty());
            }
            else
            {
                EXPECT_TRUE (archive.signatureValid);
                EXPECT_EQ (archive.signerKeyHex, installerKey());
            }

            // A fresh uniquely named folder per package keeps the payloads of earlier loop rounds
            // out of this one's bundle search in the shared work folder.
            const auto payload = work().getChildFile ("payload-" + juce::Uuid().toString());
            ASSERT_TRUE (payload.createDirectory().wasOk());
            ASSERT_TRUE (macpkg::unpackArchive (installers.front(), archive, payload, false).wasOk());

            const auto bundles = bundlesIn (payload);
            EXPECT_FALSE (bundles.empty());

            for (const auto& bundle : bundles)
            {
                SCOPED_TRACE (bundle.getFileName());
                const auto plist = bundle.getChildFile ("Contents/Info.plist");
                // If Info.plist has no CFBundleExecutable, the name is empty, and `getChildFile`
                // with an empty name gives the MacOS folder itself. That is not a file, so the
                // executable check below fails.
                const auto executable = bundle.getChildFile ("Contents/MacOS").getChildFile (plistValue (plist, "CFBundleExecutable"));

                // A count of 1 means the identifier is one of the catalog's. An unknown or missing
                // identifier gives 0.
                EXPECT_EQ (catalogIds.count (plistValue (plist, "CFBundleIdentifier")), 1u);
                EXPECT_EQ (plistValue (plist, "CFBundleShortVersionString"), package["version"].toString());
                // The file must exist and carry the execute permission for this process, as
                // checked by `access` with `X_OK`.
                EXPECT_TRUE (executable.existsAsFile() && ::access (executable.getFullPathName().toRawUTF8(), X_OK) == 0) << executable.getFullPathName();

                // Each bundle's code signature must be valid and made by the service's
                // code-signing key, independently of the installer signature checked above.
                const auto seal = macpkg::checkBundleSignature (bundle);
                EXPECT_EQ (seal.state, macpkg::CodeSignatureState::valid);
                EXPECT_EQ (seal.signerKeyHex, codeSigningKey());
            }
        }
    }

    // The forms the program must read: a binary Info.plist beside XML ones,
    // and the combined package that the companion's downloads list first.
    TEST_F (ShelfPackageTest, PackagesHoldWhatTheirNamesPromise)
    {
        // One package and the exact set of bundles its payload must hold.
        struct Case
        {
            const char* filename;
            std::vector<const char*> bundles; ///< payload paths; "*" marks a binary Info.plist
        };

        const Case cases[] {
            { "Velmira-FX-3.0.18-macOS.pkg",
              { "Library/Audio/Plug-Ins/Components/Velmira FX.component", "Library/Audio/Plug-Ins/VST3/Velmira FX.vst3", "Applications/Velmira FX.app*" } },
            { "Velmira-and-Velmira-FX-3.0.18-macOS.zip",
              { "Library/Audio/Plug-Ins/Components/Velmira.component", "Library/Audio/Plug-Ins/VST3/Velmira.vst3", "Library/Audio/Plug-Ins/Components/Velmira FX.component", "Library/Audio/Plug-Ins/VST3/Velmira FX.vst3", "Applications/Velmira FX.app" } },
            { "KVL-LevelScope-1.4.2-macOS.dmg",
              { "Library/Audio/Plug-Ins/Components/KVL LevelScope.component", "Library/Audio/Plug-Ins/VST3/KVL LevelScope.vst3*", "Applications/KVL LevelScope.app" } },
            { "KVL-Bundle-FX-1.2.0-macOS.pkg",
              { "Library/Audio/Plug-Ins/Components/KVL Orvane.component", "Library/Audio/Plug-Ins/VST3/KVL Orvane.vst3", "Library/Audio/Plug-Ins/Components/KVL Pellum.component", "Library/Audio/Plug-Ins/VST3/KVL Pellum.vst3", "Library/Audio/Plug-Ins/Components/KVL Quirra.component", "Library/Audio/Plug-Ins/VST3/KVL Quirra.vst3" } },
            { "Drumforge-1.0.54-macOS.dmg",
              { "Library/Audio/Plug-Ins/Components/Drumforge.component*", "Library/Audio/Plug-Ins/VST3/Drumforge.vst3*" } },
        };

        auto service = client();

        // Each case is fetched, unwrapped and unpacked into its own payload folder, like the
        // signing test. Only the first installer is used.
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.filename);
            std::vector<juce::File> installers;
            ASSERT_TRUE (unwrapInstallers (fetchPackage (service, c.filename, work()), work(), installers).wasOk());

            macpkg::Archive archive;
            const auto payload = work().getChildFile ("payload-" + juce::Uuid().toString());
            ASSERT_TRUE (macpkg::readArchive (installers.front(), archive).wasOk());
            ASSERT_TRUE (payload.createDirectory().wasOk());
            ASSERT_TRUE (macpkg::unpackArchive (installers.front(), archive, payload, false).wasOk());

            juce::StringArray bundles, expected;

            for (const auto& bundle : bundlesIn (payload))
                bundles.add (bundle.getRelativePathFrom (payload) + (isBinaryPlist (bundle.getChildFile ("Contents/Info.plist")) ? "*" : ""));

            for (const auto* bundle : c.bundles)
                expected.add (bundle);

            // Both lists are sorted case-sensitively so the search order does not matter. A
            // missing, extra or duplicated bundle, or a wrong plist form, still makes them differ.
            bundles.sort (false);
            expected.sort (false);
            EXPECT_EQ (bundles, expected);
        }
    }

    using ServiceInstallTest = ServicePackageTest;

    // What the program's install button does, against the service: each
    // package installs through Gatekeeper and the installer, and afterwards
    // every installation found carries the version the library offers, so
    // the row shows the product as up to date.
    TEST_F (ServiceInstallTest, EveryProductInstallsAtTheVersionItsLibraryOffers)
    {
        // An account to sign in with, the product to install, whether the install request is made
        // from the club, the per-product format lists expected afterwards, and the exact message
        // the job reports.
        struct Case
        {
            const char* account;
            const char* password;
            const char* slug;
            bool fromClub;
            std::vector<std::pair<const char*, juce::StringArray>> installed; ///< products and their formats afterwards
            const char* message;
        };

        // The Velmira case expects the companion sentence appended to the plain message. The case
        // holds a UTF-8 pointer into `withCompanion`, which stays alive for the whole test.
        const char* installedText = "Plugin instalado. Vuelve a abrir tu DAW para utilizarlo.";
        const juce::String withCompanion = juce::String (installedText) + " Velmira FX instalado también.";

        const Case cases[] {
            { "demo", "demo-velmira", "tavrin-velmira", false, { { "tavrin-velmira", { "AU", "VST3" } }, { "tavrin-velmira-fx", { "AU", "VST3", "APP" } } }, withCompanion.toRawUTF8() },
            { "demo", "demo-velmira", "drumforge_pro", false, { { "drumforge_pro", { "AU", "VST3" } } }, installedText },
            { "demo", "demo-velmira", "tavrin-kvl-orvane", false, { { "tavrin-kvl-orvane", { "AU", "VST3" } } }, installedText },
            { "demo", "demo-velmira", "kvl-levelscope", false, { { "kvl-levelscope", { "AU", "VST3", "APP" } } }, installedText },
            { "demo", "demo-velmira", "tavrin-solenne", true, { { "tavrin-solenne", { "AU", "VST3" } } }, installedText },
            { "demo", "demo-velmira", "tavrin-ferrocast", true, { { "tavrin-ferrocast", { "AU", "VST3" } } }, installedText },
            { "clubber", "club-member", "tavrin-kvl-pellum", true, { { "tavrin-kvl-pellum", { "AU", "VST3" } } }, installedText },
            { "nina", "nina-solenne", "tavrin-kvl-bundle", false, { { "tavrin-kvl-bundle", { "KVL Orvane AU", "KVL Orvane VST3", "KVL Pellum AU", "KVL Pellum VST3", "KVL Quirra AU", "KVL Quirra VST3" } } }, installedText },
        };

        // Each case signs in anew and runs the whole install job, as the program's install button
        // would.
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.account) + " " + c.slug);
            auto session = signedInClient (c.account, c.password);
            auto request = installRequest (*session, c.slug, c.fromClub);

            const auto result = runInstallJob (*session, request, {});
            // The expected text contains non-ASCII characters, so it is decoded from UTF-8 before
            // comparing. On a mismatch, the job's error is shown.
            EXPECT_EQ (result.message, juce::String::fromUTF8 (c.message)) << result.error;

            for (const auto& [slug, formats] : c.installed)
            {
                SCOPED_TRACE (slug);
                // Without an entry for the slug, this product's checks cannot run, so the
                // assertion ends the test here.
                const auto* entry = entryOf (result.entries, slug);
                ASSERT_NE (entry, nullptr);

                juce::StringArray formatsFound;

                for (const auto& installation : entry->installations)
                {
                    // Formats are collected in first-seen order without duplicates.
                    // `juce::StringArray` equality is order-sensitive, so the installations must
                    // report formats in the order the case lists them.
                    formatsFound.addIfNotAlreadyThere (installation.format);
                    // Every installation must be at the version the library item offers for macOS,
                    // so the row would show the product as up to date.
                    EXPECT_EQ (installation.version, entry->item["current_version_macos"].toString()) << installation.bundle.getFullPathName();
                }

                EXPECT_EQ (formatsFound, formats);
            }
        }

        // The companion came from its own package, not the combined one
        // listed before it.
        const auto downloaded = packageDownloadDirectory().findChildFiles (juce::File::findFiles, true, "Velmira*");
        // The recursive search over the download folder must find the companion's own package and
        // no file of the combined "Velmira-and-" package.
        EXPECT_TRUE (std::any_of (downloaded.begin(), downloaded.end(), [] (const juce::File& file)
                                  { return file.getFileName() == "Velmira-FX-3.0.18-macOS.pkg"; }));
        EXPECT_FALSE (std::any_of (downloaded.begin(), downloaded.end(), [] (const juce::File& file)
                                   { return file.getFileName().startsWith ("Velmira-and-"); }));
    }

    // The broken packages are refused by the program for the intended reason
    // once a switch offers them first in a scope's downloads answers.
    TEST_F (ServiceInstallTest, OfferedBrokenPackagesAreRefusedForTheirOwnFault)
    {
        // A broken package to put first in the offer, the product whose download picks it up,
        // whether the request comes from the club, and the start of the refusal message.
        struct Case
        {
            const char* package;
            const char* slug;
            bool fromClub;
            const char* messageStart;
        };

        const Case cases[] {
            { "Drumforge-1.0.54-macOS-unsigned.pkg", "drumforge_pro", false, "macOS no acepta la firma del instalador." },
            { "Solenne-2.1.3-macOS-two-installers.zip", "tavrin-solenne", true, "El paquete contiene varios instaladores." },
            { "Ferrocast-1.4.0-macOS-path-traversal.zip", "tavrin-ferrocast", true, "El ZIP contiene una ruta insegura." },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.package);
            // From this point the scope's downloads answers list this package first, so the
            // install job meets the broken package before any sound one.
            ASSERT_TRUE (scope().offer (c.package).wasOk());

            auto session = signedInClient ("demo", "demo-velmira");
            auto request = installRequest (*session, c.slug, c.fromClub);
            const auto result = runInstallJob (*session, request, {});

            // Only the start is compared, because the refusal message may continue with details.
            EXPECT_TRUE (result.message.startsWith (juce::String::fromUTF8 (c.messageStart))) << result.message;
            EXPECT_TRUE (result.entries.empty()) << "nothing was installed";
        }

        // Nothing climbed out of the folder the archive was unpacked in.
        EXPECT_EQ (packageDownloadDirectory().getParentDirectory().findChildFiles (juce::File::findFiles, true, "*-escaped.txt").size(), 0);
        // No file named "*-escaped.txt" may appear anywhere beside the download folder. No
        // "Drumforge.vst3" folder may exist under `root`'s folder, so the refused unsigned package
        // left no bundle behind.
        EXPECT_EQ (root.folder().findChildFiles (juce::File::findDirectories, true, "Drumforge.vst3").size(), 0);
    }

    // An offer changes the downloads answer only for clients in the offering scope. Offering an
    // unknown filename fails, and a reset restores the normal answer.
    TEST_F (ServiceInstallTest, TheOfferSwitchStaysInItsScopeAndTakesOnlyKnownPackages)
    {
        ASSERT_TRUE (scope().offer ("Drumforge-1.0.54-macOS-unsigned.pkg").wasOk());
        const auto token = standin().signIn ("demo", "demo-velmira");
        const auto path = ServiceClient::api ("/products/drumforge_pro/downloads?platform=macos");

        // This client's requests go through the scope, so they see the offered package placed
        // ahead of the regular download.
        auto inScope = ServiceClient::inScope (standin(), scope());
        const auto offered = inScope.get (path, token).json["downloads"];
        ASSERT_EQ (offered.size(), 2);
        EXPECT_EQ (offered[0]["filename"].toString(), "Drumforge-1.0.54-macOS-unsigned.pkg");
        EXPECT_EQ (offered[1]["filename"].toString(), "Drumforge-1.0.54-macOS.dmg");

        // A client outside the scope still gets only the regular package for the same path and
        // token.
        const auto outside = client().get (path, token).json["downloads"];
        ASSERT_EQ (outside.size(), 1);
        EXPECT_EQ (outside[0]["filename"].toString(), "Drumforge-1.0.54-macOS.dmg");

        EXPECT_FALSE (scope().offer ("No-Such-Package.pkg").wasOk());
        // After the reset, the in-scope answer is back to the single regular package.
        EXPECT_TRUE (scope().reset().wasOk());
        EXPECT_EQ (inScope.get (path, token).json["downloads"].size(), 1);
    }
} // namespace
} // namespace kvl::test
