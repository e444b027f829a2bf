/*
 * Tests how an installed product is checked against its install record, and how the result is put
 * into words. The fixture tests install the product with `installWithRecord`, find its entry with
 * `entryOf (scannedEntries(), …)`, damage it if the case calls for it, and pass the entry to
 * `verifyInstallation`. The report's counts and path lists then go to `verifySummary` and
 * `verifyDetails`. Their boolean picks the Spanish text when true and the English text when false.
 * The `VerifyText` test builds reports by hand to check only the wording.
 */
#include "install/InstallRecordStore.h"
#include "install/InstallVerification.h"
#include "tests/installs/InstallsFixture.h"

#include <functional>

namespace kvl::test
{
namespace
{
    using VerifyTest = InstallsTest;

    TEST_F (VerifyTest, AnUntouchedInstallationIsIntactAndProgressRunsToTheEnd)
    {
        installWithRecord ("tavrin-velmira", velmiraBundles);
        std::vector<double> reported;

        // The progress callback records every fraction it is given, so the test can check where
        // the progress starts, where it ends and that it never goes back.
        const auto report = verifyInstallation (entryOf (scannedEntries(), "tavrin-velmira"), [&reported] (double p)
                                                { reported.push_back (p); });

        EXPECT_TRUE (report.intact());
        EXPECT_EQ (report.files, 4);
        EXPECT_EQ (verifySummary (report, false), "All 4 files intact");
        EXPECT_EQ (verifySummary (report, true), juce::String::fromUTF8 ("Los 4 archivos están intactos"));
        EXPECT_TRUE (verifyDetails (report, false).isEmpty());

        // At least two reports are needed for the first and the last value to be separate calls.
        // With only one, `front` and `back` would be the same value and could not be both 0 and 1.
        ASSERT_GE (reported.size(), 2u);
        EXPECT_EQ (reported.front(), 0.0);
        EXPECT_EQ (reported.back(), 1.0);
        // `is_sorted` allows equal neighbours, so repeated fractions pass but any step backwards
        // fails.
        EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
    }

    // Each kind of damage is found and named once: a missing or replaced
    // folder stands for everything that was inside it.
    TEST_F (VerifyTest, MissingChangedAndExtraFilesAreNamed)
    {
        // One kind of damage per case. The expected lists are compared whole with the report's, so
        // their order and exact paths matter.
        struct Case
        {
            const char* what;
            std::function<void()> damage;
            juce::StringArray missing, changed, extra;
        };

        const Case cases[] {
            { "same size, other bytes", []
              {
                  // The new version text has the same length as the old one. The file keeps its
                  // size, so the change can only be found from its contents.
                  auto plist = mac (vst3 + "/Contents/Info.plist");
                  auto text = plist.loadFileAsString();
                  plist.replaceWithText (text.replace ("3.0.18", "3.0.19"));
              },
              {},
              { vst3 + "/Contents/Info.plist" },
              {} },
            { "a longer executable", []
              { mac (vst3 + "/Contents/MacOS/Velmira").appendText ("!"); },
              {},
              { vst3 + "/Contents/MacOS/Velmira" },
              {} },
            { "a deleted executable", []
              { mac (au + "/Contents/MacOS/Velmira").deleteFile(); },
              { au + "/Contents/MacOS/Velmira" },
              {},
              {} },
            { "a deleted bundle", []
              { mac (vst3).deleteRecursively(); },
              { vst3 },
              {},
              {} },
            { "an added file and an added folder", []
              {
                  // The new folder holds a folder and a file. Only its topmost new folder,
                  // `Presets`, is expected among the extras, not `Factory` or `A.preset`.
                  mac (vst3 + "/Contents/Extra.txt").replaceWithText ("x");
                  mac (vst3 + "/Contents/Presets/Factory").createDirectory();
                  mac (vst3 + "/Contents/Presets/Factory/A.preset").replaceWithText ("a");
              },
              {},
              {},
              { vst3 + "/Contents/Extra.txt", vst3 + "/Contents/Presets" } },
            { "a file where a folder was", []
              {
                  // A plain file now stands at the folder's path. It is expected once, as changed,
                  // and not as a missing folder plus an extra file.
                  mac (au + "/Contents/MacOS").deleteRecursively();
                  mac (au + "/Contents/MacOS").replaceWithText ("not a folder");
              },
              {},
              { au + "/Contents/MacOS" },
              {} },
            { "a bundle replaced by a link to a system folder", []
              {
                  // The system folder gets a file at the same relative path as the bundle's
                  // executable. The bundle path is then made a link to that folder. The whole
                  // bundle is expected as changed.
                  mac ("/System/Library/Frameworks/Contents/MacOS").createDirectory();
                  mac ("/System/Library/Frameworks/Contents/MacOS/Velmira").replaceWithText ("system");
                  mac (vst3).deleteRecursively();
                  mac ("/System/Library/Frameworks").createSymbolicLink (mac (vst3), true);
              },
              {},
              { vst3 },
              {} },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Both trees are wiped before each case. Otherwise one case's damage, such as the link
            // and the system folder, would carry into the next install.
            root.mac ("/Library").deleteRecursively();
            root.mac ("/System").deleteRecursively();
            installWithRecord ("tavrin-velmira", velmiraBundles);
            c.damage();

            const auto report = verifyInstallation (entryOf (scannedEntries(), "tavrin-velmira"));

            // The record was read and the check ran to its end, so every difference comes from the
            // files and none from the record.
            EXPECT_TRUE (report.withRecord);
            EXPECT_TRUE (report.complete);
            EXPECT_FALSE (report.intact());
            EXPECT_EQ (report.missing, c.missing);
            EXPECT_EQ (report.changed, c.changed);
            EXPECT_EQ (report.extra, c.extra);
        }
    }

    TEST_F (VerifyTest, WithoutAUsableRecordOnlyPresenceAndVersionAreCheckedAndItSaysSo)
    {
        // The bundles are written without an install record, so the check can only see what is
        // present. The report gives `RecordProblem::missing`.
        for (const auto& bundle : velmiraBundles)
            writeBundle (root.folder(), bundle);

        auto report = verifyInstallation (entryOf (scannedEntries(), "tavrin-velmira"));
        EXPECT_FALSE (report.withRecord);
        EXPECT_EQ (report.recordProblem, RecordProblem::missing);
        EXPECT_EQ (verifySummary (report, false), "Installed outside the program: only presence and version were checked. Found: AU 3.0.18, VST3 3.0.18.");
        EXPECT_EQ (verifySummary (report, true), juce::String::fromUTF8 ("Instalado fuera del programa: solo se han comprobado la presencia y la versión. Encontrado: AU 3.0.18, VST3 3.0.18."));
        // One detail line per bundle: its format and version, then its path.
        EXPECT_EQ (verifyDetails (report, false), juce::StringArray (juce::String::fromUTF8 ("AU 3.0.18 \xe2\x80\x94 ") + au, juce::String::fromUTF8 ("VST3 3.0.18 \xe2\x80\x94 ") + vst3));

        installWithRecord ("tavrin-velmira", velmiraBundles);
        // A record whose `formatVersion` is not accepted is reported as `otherVersion`, and the
        // check runs as if there were no record.
        installRecordFile ("tavrin-velmira").replaceWithText ("{\"format\": \"kvl-install-record\", \"formatVersion\": 7}");
        report = verifyInstallation (entryOf (scannedEntries(), "tavrin-velmira"));
        EXPECT_FALSE (report.withRecord);
        EXPECT_EQ (report.recordProblem, RecordProblem::otherVersion);
        EXPECT_TRUE (verifySummary (report, false).startsWith ("The install record is from another version of the program and was ignored")) << verifySummary (report, false);

        // With neither the bundles nor the record left, the summary ends by saying that nothing
        // was found.
        root.mac ("/Library").deleteRecursively();
        installRecordFile ("tavrin-velmira").deleteFile();
        report = verifyInstallation (entryOf (scannedEntries(), "tavrin-velmira"));
        EXPECT_TRUE (verifySummary (report, false).endsWith ("Nothing of it was found.")) << verifySummary (report, false);
    }

    TEST_F (VerifyTest, ACancelledCheckDoesNotClaimAnything)
    {
        installWithRecord ("tavrin-velmira", velmiraBundles);
        // No progress callback is given. The cancel check returns true at once, so the check stops
        // before all files are compared.
        const auto report = verifyInstallation (entryOf (scannedEntries(), "tavrin-velmira"), {}, []
                                                { return true; });

        // A stopped check is not complete, so `intact()` is false even though no damage was found.
        EXPECT_FALSE (report.complete);
        EXPECT_FALSE (report.intact());
        EXPECT_EQ (verifySummary (report, false), "The verification could not finish; some files were not checked.");
    }

    TEST (VerifyText, SummariesInBothLanguages)
    {
        // Only the report's fields matter here, so no installation or fixture is needed.
        VerifyReport differing;
        differing.withRecord = true;
        differing.recordProblem = RecordProblem::none;
        differing.files = 214;
        differing.missing = { "/a", "/b" };
        differing.changed = { "/c" };
        differing.extra = { "/d" };

        VerifyReport intact = differing;
        intact.missing.clear();
        intact.changed.clear();
        intact.extra.clear();

        VerifyReport single = intact;
        // A count of one uses the singular wording in both languages.
        single.files = 1;

        VerifyReport onlyChanged = intact;
        // Counts of zero are left out of the summary. The number of changes decides between
        // singular and plural.
        onlyChanged.changed = { "/c", "/e" };

        struct Case
        {
            // A reference is enough, since the reports outlive the array of cases.
            const VerifyReport& report;
            const char* en;
            const char* es;
        };

        const Case cases[] {
            { intact, "All 214 files intact", "Los 214 archivos están intactos" },
            { single, "1 file intact", "1 archivo intacto" },
            { differing, "Differences in 214 files: 2 missing, 1 changed, 1 extra.", "Diferencias en 214 archivos: 2 faltan, 1 modificado, 1 añadido." },
            { onlyChanged, "Differences in 214 files: 2 changed.", "Diferencias en 214 archivos: 2 modificados." },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (verifySummary (c.report, false), c.en);
            EXPECT_EQ (verifySummary (c.report, true), juce::String::fromUTF8 (c.es));
        }

        // Details list the missing paths first, then the changed, then the extra, each path on its
        // own line.
        EXPECT_EQ (verifyDetails (differing, false), juce::StringArray ("Missing: /a", "Missing: /b", "Changed: /c", "Extra: /d"));
        EXPECT_EQ (verifyDetails (differing, true), juce::StringArray ("Falta: /a", "Falta: /b", "Modificado: /c", juce::String::fromUTF8 ("Añadido: /d")));
    }
} // namespace
} // namespace kvl::test
