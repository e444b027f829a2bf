/*
 * Tests repairing an installed product. An install leaves a record, verification finds the damaged
 * files, and the repair job downloads the exact recorded version through the normal download path,
 * after which verification passes. Other tests check the refusals when there is no record or when
 * the recorded version is no longer offered, and how recordedPackageOffer picks a package from a
 * downloads answer. Each test sets the loopback service's answers with answer and host, and
 * requestTargets shows which paths were actually fetched.
 */
#include "install/InstallVerification.h"
#include "install/RepairFlow.h"
#include "platform/Locations.h"
#include "tests/installs/InstallsFixture.h"

namespace kvl::test
{
namespace
{
    using RepairTest = InstallsTest;

    // Two builds of the same bundles that differ only in version, so fetching the wrong package
    // would install the newer one.
    const auto drumforge = plugInBundles ("Drumforge", "com.tavrin.drumforge", "1.0.54");
    const auto drumforgeNext = plugInBundles ("Drumforge", "com.tavrin.drumforge", "1.1.0");
    const juce::String drumforgeVst3 = "/Library/Audio/Plug-Ins/VST3/Drumforge.vst3";

    // Reuses the install request's entries and index, and adds the language flag that the repair
    // messages use.
    RepairRequest repairRequestFor (const juce::String& slug, bool spanish = false)
    {
        const auto install = InstallFlowFixture::requestFor (slug);
        return { install.entries, install.index, spanish };
    }

    // Install, damage, verify, repair, verify: the repair fetches the
    // recorded version through the normal download even when a newer one is
    // offered first, and the product is intact again.
    TEST_F (RepairTest, RepairReinstallsTheRecordedVersion)
    {
        const auto recordedUrl = host ("Drumforge-1.0.54.pkg", package (drumforge, Container::pkg));
        answer ("/products/drumforge_pro/downloads", downloadsAnswer ({ packageEntry ("Drumforge-1.0.54.pkg", recordedUrl, "1.0.54") }));
        const auto installed = run (requestFor ("drumforge_pro"));
        // This install request produces the Spanish success message.
        ASSERT_TRUE (installed.message.startsWith ("Plugin instalado.")) << installed.message << installed.error;

        // One file is removed and one is changed by a trailing newline; the summary counts them as
        // 1 missing and 1 changed out of 4 files.
        platform::macPath (drumforgeVst3 + "/Contents/MacOS/Drumforge").deleteFile();
        platform::macPath (drumforgeVst3 + "/Contents/Info.plist").appendText ("\n");

        const auto damaged = verifyInstallation (entryOf (scannedEntries(), "drumforge_pro"));
        EXPECT_EQ (verifySummary (damaged, false), "Differences in 4 files: 1 missing, 1 changed.");

        // The newer version is now listed first, so a repair that took the first package would
        // fetch the wrong one.
        answer ("/products/drumforge_pro/downloads",
                downloadsAnswer ({ packageEntry ("Drumforge-1.1.0.pkg", host ("Drumforge-1.1.0.pkg", package (drumforgeNext, Container::pkg)), "1.1.0"),
                                   packageEntry ("Drumforge-1.0.54.pkg", recordedUrl, "1.0.54") }));

        std::vector<double> reported;
        // The progress callback collects each fraction reported; the second callback is left
        // empty.
        const auto repaired = runRepairJob (*client, repairRequestFor ("drumforge_pro"), { [&reported] (double p)
                                                                                           { reported.push_back (p); },
                                                                                           {} });

        EXPECT_EQ (repaired.message, "Drumforge 1.0.54 repaired.");
        EXPECT_TRUE (repaired.error.isEmpty()) << repaired.error;
        EXPECT_FALSE (reported.empty());
        // Two installations again: the AU and VST3 bundles.
        EXPECT_EQ (entryOf (repaired.entries, "drumforge_pro").installations.size(), 2u);
        const auto targets = requestTargets();
        // The 1.0.54 package is fetched twice, once by the first install and once by the repair,
        // and the newer package is never requested.
        EXPECT_EQ (std::count (targets.begin(), targets.end(), "/files/Drumforge-1.0.54.pkg"), 2) << targets.joinIntoString (" ");
        EXPECT_FALSE (targets.contains ("/files/Drumforge-1.1.0.pkg"));

        EXPECT_EQ (verifySummary (verifyInstallation (entryOf (scannedEntries(), "drumforge_pro")), false), "All 4 files intact");
    }

    TEST_F (RepairTest, WithoutARecordOrTheRecordedVersionNothingIsFetched)
    {
        // The bundles are written without a record, so the product is installed but has nothing to
        // repair from.
        for (const auto& bundle : drumforge)
            writeBundle (root.folder(), bundle);

        auto result = runRepairJob (*client, repairRequestFor ("drumforge_pro"), {});
        EXPECT_EQ (result.message, "Repairing Drumforge needs the record the program keeps when it installs it. Install it again.");
        // No request at all is made when the record is missing.
        EXPECT_TRUE (requestTargets().isEmpty());

        // The product is now recorded at 1.0.54, while only 1.1.0 is offered.
        installWithRecord ("drumforge_pro", drumforge);
        answer ("/products/drumforge_pro/downloads",
                downloadsAnswer ({ packageEntry ("Drumforge-1.1.0.pkg", host ("Drumforge-1.1.0.pkg", package (drumforgeNext, Container::pkg)), "1.1.0") }));

        result = runRepairJob (*client, repairRequestFor ("drumforge_pro", true), {});
        EXPECT_EQ (result.message, juce::String::fromUTF8 ("La versión 1.0.54 de Drumforge ya no se ofrece para descargar."));
        // The downloads list may be requested, but no file under /files/ is fetched.
        EXPECT_FALSE (requestTargets().joinIntoString (" ").contains ("/files/"));
    }

    TEST (RecordedPackage, OnlyAUsablePackageOfTheRecordedVersionIsTaken)
    {
        InstallRecord record;
        record.version = "1.0.54";
        record.packageName = "Drumforge-1.0.54.pkg";

        // Wraps the entries in the downloads answer shape that recordedPackageOffer reads.
        const auto offered = [] (std::initializer_list<juce::var> packages)
        { return object ({ { "downloads", juce::Array<juce::var> (packages) } }); };

        // Defaults to an https address and the macos platform, so each case changes just one of
        // them.
        const auto entry = [] (const char* filename, const char* version, const char* url = "https://h/p.pkg", const char* platform = "macos")
        { return InstallFlowFixture::packageEntry (filename, url, version, platform); };

        const auto drumforgeProduct = catalogProduct ("drumforge_pro");

        struct Case
        {
            const char* what;
            juce::var answer;
            const char* fileName; ///< nullptr: nothing is taken
        };

        // The exact recorded file name wins even when it is listed second, and any package-type
        // name of the same version is taken. A different version, another platform, a plain http
        // address, a name that is not a package, or no downloads at all give nothing.
        const Case cases[] {
            { "the recorded name before the first", offered ({ entry ("Drumforge.zip", "1.0.54"), entry ("Drumforge-1.0.54.pkg", "1.0.54") }), "Drumforge-1.0.54.pkg" },
            { "another name of the version", offered ({ entry ("Drumforge 1.0.54.dmg", "1.0.54") }), "Drumforge 1.0.54.dmg" },
            { "only another version", offered ({ entry ("Drumforge-1.1.0.pkg", "1.1.0") }), nullptr },
            { "another platform", offered ({ entry ("Drumforge-1.0.54.pkg", "1.0.54", "https://h/p.pkg", "windows") }), nullptr },
            { "a plain HTTP address", offered ({ entry ("Drumforge-1.0.54.pkg", "1.0.54", "http://h/p.pkg") }), nullptr },
            { "a name that is no package", offered ({ entry ("Drumforge-1.0.54.sh", "1.0.54") }), nullptr },
            { "no downloads", object ({}), nullptr },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto offer = recordedPackageOffer (c.answer, drumforgeProduct, record);

            // nullptr marks the cases in which no offer may be made.
            if (c.fileName == nullptr)
            {
                EXPECT_FALSE (offer.has_value());
                continue;
            }

            ASSERT_TRUE (offer.has_value());
            EXPECT_EQ (offer->fileName, c.fileName);
            EXPECT_EQ (offer->version, "1.0.54");
        }

        // The companion never takes the combined package, which would
        // reinstall the flagship with it.
        record.version = "3.0.18";
        record.packageName = "Velmira-FX-3.0.18.pkg";
        // The combined zip is listed first; instead, the companion's own pkg is taken, even though
        // its name differs from the recorded one.
        const auto companion = recordedPackageOffer (offered ({ entry ("Velmira-and-Velmira-FX-3.0.18.zip", "3.0.18"), entry ("Velmira-FX-3.0.18-b.pkg", "3.0.18") }),
                                                     catalogProduct ("tavrin-velmira-fx"),
                                                     record);
        ASSERT_TRUE (companion.has_value());
        EXPECT_EQ (companion->fileName, "Velmira-FX-3.0.18-b.pkg");
    }
} // namespace
} // namespace kvl::test
