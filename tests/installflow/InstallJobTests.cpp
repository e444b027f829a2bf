/*
 * Runs the whole install job end to end against the fixture's server and emulated Mac. Each test
 * publishes a downloads answer and hosted package bytes, builds a request from the catalog, runs
 * the job, and then checks several things: the result's message, error, status and flags, the
 * rescanned installations, the request targets the server saw, and the files left in the download
 * folder. Messages are compared as exact text. They are Spanish unless request.spanish is set to
 * false, so any change of wording in the job breaks these tests. Parameterised suites repeat one
 * scenario for each container format and for each way a companion install can fail.
 */
#include "catalog/InstallationScanner.h"
#include "install/PackageDownload.h"
#include "platform/Locations.h"
#include "tests/installflow/InstallFlowFixture.h"

#include <gtest/gtest.h>

using kvl::test::Container;
using kvl::test::InstallFlowFixture;
using kvl::test::InstallFlowTest;
using kvl::test::TestBundle;

namespace
{
// JUCE takes a plain char* as ASCII, so expectations with accented letters must be decoded as
// UTF-8 here.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

const juce::String installedEs = "Plugin instalado. Vuelve a abrir tu DAW para utilizarlo.";
const juce::String installedEn = "Plugin installed. Reopen your DAW to use it.";
const juce::String extractingEs = "Descomprimiendo e instalando el plugin...";

// A short alias so the bundle lists below read as one call each.
const auto& plugIn = kvl::test::plugInBundles;

// These versions must match the versions given in the package entries, or the post-install check
// would report a mismatch.
const auto drumforge = plugIn ("Drumforge", "com.tavrin.drumforge", "1.0.54");
const auto velmira = plugIn ("Velmira", "com.tavrin.velmira", "3.1.0");
const auto velmiraFx = plugIn ("Velmira FX", "com.tavrin.velmirafx", "3.0.18");

// Adds an app bundle in /Applications, so a rescan of this product also reports an "APP"
// installation besides AU and VST3.
std::vector<TestBundle> levelScope (const juce::String& version)
{
    auto bundles = plugIn ("KVL LevelScope", "com.tavrin.kvl.levelscope", version);
    bundles.push_back ({ "/Applications", "KVL LevelScope.app", "com.tavrin.kvl.levelscope", version });
    return bundles;
}

// Flattens installations to "format version" strings, e.g. "AU 1.0.54", so a whole scan compares
// in one EXPECT_EQ.
juce::StringArray versionsOf (const kvl::LibraryEntry& entry)
{
    juce::StringArray versions;

    for (const auto& installation : entry.installations)
        versions.add (installation.format + " " + installation.version);

    return versions;
}

// Each package download is one "/files/" request, so this counts downloads; API calls start with
// "/api" and are not counted.
int packageFetches (const juce::StringArray& targets)
{
    int fetches = 0;

    for (const auto& target : targets)
        fetches += target.startsWith ("/files/") ? 1 : 0;

    return fetches;
}

const char* containerExtension (Container container)
{
    // Gives both the served file name's extension and, without its dot, the test-name suffix.
    switch (container)
    {
        case Container::pkg:
            return ".pkg";
        case Container::zip:
            return ".zip";
        case Container::dmg:
            return ".dmg";
    }

    // Only reached for a value outside the three enumerators.
    return "";
}

} // namespace

namespace kvl::test
{
// Declared in the enum's namespace so GoogleTest finds it by argument-dependent lookup and prints
// a parameter as ".zip" rather than raw bytes.
void PrintTo (Container container, std::ostream* out) { *out << containerExtension (container); }
} // namespace kvl::test

namespace
{
class InstallContainers : public InstallFlowTest,
                          public ::testing::WithParamInterface<Container>
{
};
} // namespace

TEST_P (InstallContainers, DownloadsInstallsAndReportsTheRescannedVersion)
{
    // The file name carries the container's extension, e.g. "Drumforge-1.0.54.dmg", so the job
    // handles the bytes as that format.
    const auto name = juce::String ("Drumforge-1.0.54") + containerExtension (GetParam());
    answer ("/products/drumforge_pro/downloads", downloadsAnswer ({ packageEntry (name, host (name, package (drumforge, GetParam())), "1.0.54") }));

    const auto request = requestFor ("drumforge_pro");
    // Precondition: nothing of this product is installed before the job, so the versions checked
    // afterwards come from this install.
    ASSERT_TRUE (request.entries[request.index].installations.empty());

    const auto result = run (request);

    EXPECT_EQ (result.message, installedEs);
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.status, 200);
    EXPECT_TRUE (result.signedIn);
    EXPECT_FALSE (result.leaveFree);
    ASSERT_EQ (result.entries.size(), request.entries.size());
    EXPECT_EQ (versionsOf (result.entries[request.index]), juce::StringArray ("AU 1.0.54", "VST3 1.0.54"));

    // The job appends "?platform=macos"; the answer was registered without a query and is found
    // through the handler's path fallback.
    EXPECT_EQ (requestTargets()[0], "/api/products/drumforge_pro/downloads?platform=macos");
    EXPECT_TRUE (downloadedFiles().contains (name));
    EXPECT_EQ (notices, juce::StringArray (extractingEs));

    // The download's own values, then an indeterminate bar while installing.
    ASSERT_GE (progress.size(), 3u);
    // Download progress starts at 0 and ends at 1, and the last value, -1, is the indeterminate
    // install phase.
    EXPECT_EQ (progress.front(), 0.0);
    EXPECT_EQ (progress[progress.size() - 2], 1.0);
    EXPECT_EQ (progress.back(), -1.0);
}

// The dot is dropped because GoogleTest names allow only letters, digits and underscores, so
// ".zip" gives the name "zip".
INSTANTIATE_TEST_SUITE_P (InstallFlow, InstallContainers, ::testing::Values (Container::pkg, Container::zip, Container::dmg), [] (const auto& test)
                          { return juce::String (containerExtension (test.param)).substring (1).toStdString(); });

// Downloads the same package twice in download-only mode, switching language between the runs.
TEST_F (InstallFlowTest, DownloadOnlyTwiceKeepsBothFilesAndInstallsNothing)
{
    const auto url = host ("levelscope.pkg", package (levelScope ("1.1.0"), Container::pkg));
    answer ("/products/kvl-levelscope/downloads", downloadsAnswer ({ packageEntry ("KVL LevelScope.pkg", url, "1.1.0") }));

    auto request = requestFor ("kvl-levelscope", true);
    request.spanish = false;
    const auto first = run (request);
    request.spanish = true;
    const auto second = run (request);

    EXPECT_EQ (first.message, "Download complete. Click INSTALL to install the plugin.");
    EXPECT_EQ (second.message, "Descarga completada. Pulsa INSTALAR para instalar el plugin.");

    for (const auto* result : { &first, &second })
    {
        EXPECT_TRUE (result->entries.empty());
        EXPECT_FALSE (result->leaveFree);
        EXPECT_EQ (result->status, 200);
    }

    // Free products download into "Free/<slug>/", and the second copy gets a "2" before its
    // extension instead of overwriting the first.
    EXPECT_EQ (downloadedFiles(), juce::StringArray ("Free/kvl-levelscope/KVL LevelScope.pkg", "Free/kvl-levelscope/KVL LevelScope2.pkg"));
    EXPECT_TRUE (notices.isEmpty());
    // No -1 in either run's progress means the install phase never started; the vector holds both
    // runs.
    EXPECT_EQ (std::count (progress.begin(), progress.end(), -1.0), 0);
    // Scanning again after both runs still finds nothing installed.
    EXPECT_TRUE (kvl::scanInstallations (request.entries[request.index].product).empty());
}

TEST_F (InstallFlowTest, JobEndsBeforeDownloadingWhenTheAnswerIsRefused)
{
    struct Case
    {
        const char* name;
        const char* slug;
        juce::var answer;
        int status;
        const char* message;
        const char* error;
    };

    // Hosted once and shared by every case; none of them may fetch it, as the check after the loop
    // shows.
    const auto hosted = host ("Velmira.pkg", package (velmira, Container::pkg));

    // Refusals of the package itself come back in message, a wrong platform or a service refusal
    // in error, and the 403 status is passed through unchanged.
    const Case cases[] = {
        { "shell script", "tavrin-velmira", downloadsAnswer ({ packageEntry ("Velmira.sh", hosted, "3.1.0") }), 200, "El servidor devolvió un paquete no permitido.", "" },
        { "plain HTTP", "tavrin-velmira", downloadsAnswer ({ packageEntry ("Velmira.pkg", hosted.replace ("https://", "http://"), "3.1.0") }), 200, "El servidor devolvió un paquete no permitido.", "" },
        { "free answer without platform", "kvl-levelscope", juce::JSON::parse (R"({"downloads":[{"filename":"Velmira.pkg","url":")" + hosted + R"(","version":"1.1.0"}]})"), 200, "", "El servidor devolvio una plataforma incorrecta para Levelscope." },
        { "nothing offered", "tavrin-velmira", downloadsAnswer ({}), 200, "No hay un instalador compatible publicado para esta compra.", "" },
        { "refused by the service", "tavrin-velmira", kvl::object ({ { "message", "No has comprado este producto." }, { "code", "not_owned" } }), 403, "", "No has comprado este producto." },
    };

    for (const auto& c : cases)
    {
        // Cases with the same slug overwrite the earlier answer, so each run sees only its own.
        answer (juce::String ("/products/") + c.slug + "/downloads", c.answer, c.status);
        const auto result = run (requestFor (c.slug));

        EXPECT_EQ (result.message, utf8 (c.message)) << c.name;
        EXPECT_EQ (result.error, utf8 (c.error)) << c.name;
        EXPECT_EQ (result.status, c.status) << c.name;
        EXPECT_TRUE (result.entries.empty()) << c.name;
        EXPECT_FALSE (result.leaveFree) << c.name;
        EXPECT_TRUE (result.signedIn) << c.name;
    }

    // Counted over all five runs together: none reached the package host.
    EXPECT_EQ (packageFetches (requestTargets()), 0);
    EXPECT_TRUE (downloadedFiles().isEmpty());
    EXPECT_TRUE (notices.isEmpty());
}

TEST_F (InstallFlowTest, FlagshipBringsItsCompanionAndSkipsACombinedPackage)
{
    // The flagship's answer offers only its own package; the companion is fetched because the
    // flagship brings it.
    answer ("/products/tavrin-velmira/downloads", downloadsAnswer ({ packageEntry ("Velmira.pkg", host ("velmira.pkg", package (velmira, Container::pkg)), "3.1.0") }));
    // The combined zip comes first and points at an unhosted file, so fetching it would fail with
    // a 404; the companion's own .pkg is second.
    answer ("/products/tavrin-velmira-fx/downloads",
            downloadsAnswer ({ packageEntry ("Velmira + Velmira FX.zip", fileUrl ("both.zip"), "3.0.18"),
                               packageEntry ("Velmira FX 3.0.18.pkg", host ("fx.pkg", package (velmiraFx, Container::pkg)), "3.0.18") },
                             "tavrin-velmira-fx"));

    auto request = requestFor ("tavrin-velmira");
    request.spanish = false;
    const auto result = run (request);

    // The companion's sentence is Spanish in every interface language.
    EXPECT_EQ (result.message, installedEn + utf8 (" Velmira FX instalado también."));
    // The companion's file goes into its own subfolder while the flagship's sits at the top of the
    // download folder.
    EXPECT_EQ (downloadedFiles(), juce::StringArray ("Velmira-FX/Velmira FX 3.0.18.pkg", "Velmira.pkg"));
    EXPECT_FALSE (requestTargets().contains ("/files/both.zip"));
    // The companion's offer comes from its own downloads route, with the platform query added.
    EXPECT_TRUE (requestTargets().contains ("/api/products/tavrin-velmira-fx/downloads?platform=macos"));

    // Each product is rescanned to its own version, not to the version of the product that was
    // requested.
    for (const auto& entry : result.entries)
    {
        if (entry.product.slug == "tavrin-velmira-fx")
        {
            EXPECT_EQ (versionsOf (entry), juce::StringArray ("AU 3.0.18", "VST3 3.0.18"));
        }
        else if (entry.product.slug == "tavrin-velmira")
        {
            EXPECT_EQ (versionsOf (entry), juce::StringArray ("AU 3.1.0", "VST3 3.1.0"));
        }
    }
}

TEST_F (InstallFlowTest, ClubInstallUsesTheClubEndpointAndFoldersForBoth)
{
    // The Club route sends product and platform as a query, so these answers are registered under
    // the exact target and matched by the first lookup.
    answer ("/club/downloads?product=tavrin-velmira&platform=macos",
            downloadsAnswer ({ packageEntry ("Velmira.pkg", host ("velmira.pkg", package (velmira, Container::pkg)), "3.1.0") }, "tavrin-velmira"));
    answer ("/club/downloads?product=tavrin-velmira-fx&platform=macos",
            downloadsAnswer ({ packageEntry ("Velmira FX.dmg", host ("fx.dmg", package (velmiraFx, Container::dmg)), "3.0.18") }, "tavrin-velmira-fx"));

    const auto result = run (requestFor ("tavrin-velmira", false, true));

    EXPECT_EQ (result.message, installedEs + utf8 (" Velmira FX instalado también."));
    // Club downloads go under "Club/<slug>/" for both the flagship and its companion.
    EXPECT_EQ (downloadedFiles(), juce::StringArray ("Club/tavrin-velmira-fx/Velmira FX.dmg", "Club/tavrin-velmira/Velmira.pkg"));
    // Exactly one package fetch for each product.
    EXPECT_EQ (packageFetches (requestTargets()), 2);
}

namespace
{
// One way the companion can fail while the flagship still installs.
struct CompanionFailure
{
    const char* name;
    // When false, the companion is removed from the request's entries.
    bool companionListed;
    // When false, the companion's URL points at an unhosted file, so its download gets a 404.
    bool companionHosted;
    // A bundle identifier other than the companion's makes the post-install scan miss it.
    const char* companionBundleId;
    const char* sentence;
};

// Prints only the case name, so failure output stays short.
void PrintTo (const CompanionFailure& failure, std::ostream* out) { *out << failure.name; }

class CompanionFailures : public InstallFlowTest,
                          public ::testing::WithParamInterface<CompanionFailure>
{
};
} // namespace

TEST_P (CompanionFailures, FlagshipStillReportedInstalledWithTheCompanionsProblem)
{
    const auto& c = GetParam();
    answer ("/products/tavrin-velmira/downloads", downloadsAnswer ({ packageEntry ("Velmira.pkg", host ("velmira.pkg", package (velmira, Container::pkg)), "3.1.0") }));

    // Built with the case's identifier; with "com.example.other" the installed bundles are not
    // recognised as the companion.
    const auto fx = package (plugIn ("Velmira FX", c.companionBundleId, "3.0.18"), Container::pkg);
    answer ("/products/tavrin-velmira-fx/downloads",
            downloadsAnswer ({ packageEntry ("Velmira FX.pkg", c.companionHosted ? host ("fx.pkg", fx) : fileUrl ("fx.pkg"), "3.0.18") }));

    auto request = requestFor ("tavrin-velmira");

    if (! c.companionListed)
    {
        // Erasing an entry shifts the later ones, so the flagship's index is looked up again
        // below.
        std::erase_if (request.entries, [] (const kvl::LibraryEntry& e)
                       { return e.product.slug == "tavrin-velmira-fx"; });
        request.index = (size_t) std::distance (request.entries.begin(), std::find_if (request.entries.begin(), request.entries.end(), [] (const kvl::LibraryEntry& e)
                                                                                       { return e.product.slug == "tavrin-velmira"; }));
    }

    const auto result = run (request);

    // The flagship's success text comes first, followed by the companion's problem sentence.
    EXPECT_EQ (result.message, installedEs + utf8 (c.sentence));
    EXPECT_EQ (versionsOf (result.entries[request.index]), juce::StringArray ("AU 3.1.0", "VST3 3.1.0"));
}

INSTANTIATE_TEST_SUITE_P (InstallFlow,
                          CompanionFailures,
                          ::testing::Values (CompanionFailure { "download_fails", true, false, "com.tavrin.velmirafx", " Velmira FX: Error al descargar el instalador (HTTP 404)." },
                                             CompanionFailure { "not_in_the_list", false, true, "com.tavrin.velmirafx", " Velmira FX: Velmira FX no está en el catálogo local." },
                                             CompanionFailure { "not_detected", true, true, "com.example.other", " Velmira FX: el instalador terminó, pero no se detecta AU/VST3." }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

TEST_F (InstallFlowTest, FreeMeterUpdateMarksTheItemCurrentAndLeavesTheFreeSection)
{
    answer ("/products/kvl-levelscope/downloads", downloadsAnswer ({ packageEntry ("KVL LevelScope.zip", host ("ls.zip", package (levelScope ("1.1.0"), Container::zip)), "1.1.0") }));

    auto request = requestFor ("kvl-levelscope");
    // The item claims 1.0.0 is current, so a successful 1.1.0 install should update it and move
    // the product out of the free section.
    request.entries[request.index].item = kvl::object ({ { "slug", "kvl-levelscope" }, { "current_version", "1.0.0" } });
    const auto result = run (request);

    EXPECT_EQ (result.message, installedEs);
    EXPECT_TRUE (result.leaveFree);
    EXPECT_EQ (result.entries[request.index].item["current_version"].toString(), "1.1.0");
    // The app bundle adds "APP 1.1.0" after the two plug-in formats.
    EXPECT_EQ (versionsOf (result.entries[request.index]), juce::StringArray ("AU 1.1.0", "VST3 1.1.0", "APP 1.1.0"));
    // The view's own item is left alone until the result is applied.
    EXPECT_EQ (request.entries[request.index].item["current_version"].toString(), "1.0.0");
    EXPECT_TRUE (downloadedFiles().contains ("Free/kvl-levelscope/KVL LevelScope.zip"));
}

TEST_F (InstallFlowTest, FreeMeterWithAStaleAudioUnitReportsTheValidationAndKeepsTheVersion)
{
    const TestBundle stale { "/Library/Audio/Plug-Ins/Components", "KVL LevelScope.component", "com.tavrin.kvl.levelscope", "1.0.0" };
    // An older AU in the user's home folder is found by the scan next to the newly installed
    // system-wide one.
    writeBundle (kvl::platform::userHome(), stale);

    answer ("/products/kvl-levelscope/downloads", downloadsAnswer ({ packageEntry ("KVL LevelScope.pkg", host ("ls.pkg", package (levelScope ("1.1.0"), Container::pkg)), "1.1.0") }));

    auto request = requestFor ("kvl-levelscope");
    request.entries[request.index].item = kvl::object ({ { "slug", "kvl-levelscope" }, { "current_version", "1.0.0" } });
    const auto result = run (request);

    const auto staleBundle = kvl::platform::userHome().getChildFile ("Library/Audio/Plug-Ins/Components/KVL LevelScope.component");
    // The validation names the format, the version found, the version expected and the stale
    // bundle's full path.
    EXPECT_EQ (result.message, "Levelscope: AU sigue en 1.0.0; se esperaba 1.1.0. Ruta: " + staleBundle.getFullPathName());
    // The item's version stays at 1.0.0 because validation failed, yet leaveFree is still set.
    EXPECT_EQ (result.entries[request.index].item["current_version"].toString(), "1.0.0");
    EXPECT_TRUE (result.leaveFree);
}

TEST_F (InstallFlowTest, InstallerFailureKeepsTheEntriesAndReportsItsText)
{
    // Passing false builds the package unsigned, so the emulated installer rejects its signature.
    answer ("/products/drumforge_pro/downloads", downloadsAnswer ({ packageEntry ("Drumforge.pkg", host ("d.pkg", package (drumforge, Container::pkg, false)), "1.0.54") }));

    const auto result = run (requestFor ("drumforge_pro"));

    // Only the start is compared because the installer's log text follows.
    EXPECT_TRUE (result.message.startsWith ("macOS no acepta la firma del instalador. Descarga una version firmada y notarizada. Registro: ")) << result.message;
    EXPECT_TRUE (result.entries.empty());
    EXPECT_EQ (notices, juce::StringArray (extractingEs));
}

TEST_F (InstallFlowTest, InstalledPackageThatIsNotTheProductIsReportedUndetected)
{
    // The package installs bundles with another identifier, so nothing matching the product is
    // found afterwards.
    answer ("/products/drumforge_pro/downloads", downloadsAnswer ({ packageEntry ("Drumforge.pkg", host ("d.pkg", package (plugIn ("Drumforge", "com.example.other", "1.0"), Container::pkg)), "1.0.54") }));

    auto request = requestFor ("drumforge_pro");
    request.spanish = false;
    const auto result = run (request);

    EXPECT_EQ (result.message, "The installer finished, but the plugin was not detected. Check its log in Downloads.");
    ASSERT_EQ (result.entries.size(), request.entries.size());
    // Entries are still returned, and the product's installations are empty.
    EXPECT_TRUE (result.entries[request.index].installations.empty());
}
