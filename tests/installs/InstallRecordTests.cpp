#include "catalog/InstallationScanner.h"
#include "install/InstallRecordStore.h"
#include "install/InstallRecording.h"
#include "platform/JsonText.h"
#include "platform/Locations.h"
#include "platform/Sha256.h"
#include "tests/installs/InstallsFixture.h"

#include <functional>

namespace kvl::test
{
namespace
{
    using InstallRecordTest = InstallsTest;

    const BundleItem* itemAt (const InstallRecord& record, const juce::String& path)
    {
        for (const auto& item : record.items)
            if (item.path == path)
                return &item;

        return nullptr;
    }

    // What an installation placed is recorded from the product's own bundle
    // folders only: a bundle the scanner accepts elsewhere (another name, or
    // reached through a link) is not the installation's to claim.
    TEST_F (InstallRecordTest, RecordsEveryItemOfTheKnownBundleFoldersWithDigests)
    {
        for (const auto& bundle : velmiraBundles)
            writeBundle (root.folder(), bundle);

        writeBundle (root.folder(), { systemVst3, "Velmira Copy.vst3", "com.tavrin.velmira", "3.0.18" });
        writeBundle (root.folder(), { "/Shared", "Velmira.vst3", "com.tavrin.velmira", "3.0.18" });
        const auto userVst3 = platform::userHome().getChildFile ("Library/Audio/Plug-Ins/VST3");
        ASSERT_TRUE (userVst3.createDirectory().wasOk());
        ASSERT_TRUE (root.mac ("/Shared/Velmira.vst3").createSymbolicLink (userVst3.getChildFile ("Velmira.vst3"), true));
        ASSERT_TRUE (root.mac ("/Library/Audio/Plug-Ins/VST3/Velmira.vst3/Contents/Resources").createDirectory().wasOk());
        ASSERT_TRUE (root.mac ("/Library/Audio/Plug-Ins/VST3/Velmira.vst3/Contents/MacOS").createSymbolicLink (root.mac ("/Library/Audio/Plug-Ins/VST3/Velmira.vst3/Contents/Resources/Current"), true));

        const auto product = catalogProduct ("tavrin-velmira");
        ASSERT_EQ (scanInstallations (product).size(), 4u) << "the scanner finds the copy and the linked bundle too";

        const auto package = root.mac ("/Users/Shared/Velmira.pkg");
        ASSERT_TRUE (package.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (package.replaceWithText ("package"));

        bool complete = false;
        const auto record = captureInstallRecord (product, scanInstallations (product), "3.0.18", package, true, complete);

        EXPECT_TRUE (complete);
        EXPECT_EQ (record.bundles, juce::StringArray ("/Library/Audio/Plug-Ins/Components/Velmira.component", "/Library/Audio/Plug-Ins/VST3/Velmira.vst3"));
        EXPECT_EQ (record.packageName, "Velmira.pkg");
        EXPECT_EQ (record.packageSha256, platform::sha256HexOfFile (package));
        EXPECT_TRUE (record.fromClub);

        const auto* plist = itemAt (record, "/Library/Audio/Plug-Ins/VST3/Velmira.vst3/Contents/Info.plist");
        ASSERT_NE (plist, nullptr);
        EXPECT_EQ (plist->type, BundleItem::Type::file);
        EXPECT_EQ (plist->size, root.mac ("/Library/Audio/Plug-Ins/VST3/Velmira.vst3/Contents/Info.plist").getSize());
        EXPECT_EQ (plist->sha256, platform::sha256HexOfFile (root.mac ("/Library/Audio/Plug-Ins/VST3/Velmira.vst3/Contents/Info.plist")));

        const auto* link = itemAt (record, "/Library/Audio/Plug-Ins/VST3/Velmira.vst3/Contents/Resources/Current");
        ASSERT_NE (link, nullptr);
        EXPECT_EQ (link->type, BundleItem::Type::link);
        EXPECT_EQ (link->linkTarget, root.mac ("/Library/Audio/Plug-Ins/VST3/Velmira.vst3/Contents/MacOS").getFullPathName());
        EXPECT_EQ (itemAt (record, "/Library/Audio/Plug-Ins/VST3/Velmira.vst3/Contents/Resources/Current/Velmira"), nullptr) << "a link is never entered";

        // Two bundles of Info.plist, executable, Contents and MacOS, plus the
        // bundles themselves and the extra folder and link.
        EXPECT_EQ (record.items.size(), 2u * 5u + 2u);
        EXPECT_EQ (countFiles (record.items), 5);
    }

    TEST_F (InstallRecordTest, AStoredRecordReadsBackAsItWasWritten)
    {
        const auto record = installWithRecord ("tavrin-velmira", velmiraBundles);
        const auto again = parseInstallRecord (installRecordText (record), catalogProduct ("tavrin-velmira"));

        ASSERT_TRUE (again.record.has_value()) << again.detail;
        EXPECT_EQ (again.problem, RecordProblem::none);
        EXPECT_EQ (again.record->version, "3.0.18");
        EXPECT_EQ (again.record->installedAt, record.installedAt);
        EXPECT_EQ (again.record->bundles, record.bundles);
        ASSERT_EQ (again.record->items.size(), record.items.size());

        for (size_t i = 0; i < record.items.size(); ++i)
        {
            EXPECT_EQ (again.record->items[i].path, record.items[i].path);
            EXPECT_EQ (again.record->items[i].type, record.items[i].type);
            EXPECT_EQ (again.record->items[i].size, record.items[i].size);
            EXPECT_EQ (again.record->items[i].sha256, record.items[i].sha256);
        }
    }

    // A record is never trusted in part: any fault makes the whole of it
    // unusable, with the problem named.
    TEST_F (InstallRecordTest, ARecordWithAnyFaultIsRefusedWhole)
    {
        const auto product = catalogProduct ("tavrin-velmira");
        const auto text = installRecordText (installWithRecord ("tavrin-velmira", velmiraBundles));

        using Change = std::function<void (juce::var&)>;

        const auto setItem = [] (const char* member, juce::var value)
        {
            return [member, value] (juce::var& json)
            {
                // The last item is a file (sorted after its folder).
                json["items"].getArray()->getReference (json["items"].size() - 1).getDynamicObject()->setProperty (member, value);
            };
        };

        const auto addItem = [] (juce::var item)
        {
            return [item] (juce::var& json)
            { json["items"].getArray()->add (item); };
        };

        struct Case
        {
            const char* what;
            Change change;
            RecordProblem problem;
        };

        const Case cases[] {
            { "another format", [] (juce::var& json)
              { json.getDynamicObject()->setProperty ("format", "kvl-something"); },
              RecordProblem::damaged },
            { "a newer format version", [] (juce::var& json)
              { json.getDynamicObject()->setProperty ("formatVersion", 2); },
              RecordProblem::otherVersion },
            { "a format version as text", [] (juce::var& json)
              { json.getDynamicObject()->setProperty ("formatVersion", "1"); },
              RecordProblem::damaged },
            { "another product", [] (juce::var& json)
              { json.getDynamicObject()->setProperty ("product", "drumforge_pro"); },
              RecordProblem::damaged },
            { "a bundle of another name", [] (juce::var& json)
              { json["bundles"].getArray()->add ("/Library/Audio/Plug-Ins/VST3/Drumforge.vst3"); },
              RecordProblem::outsideBundles },
            { "a system folder as bundle", [] (juce::var& json)
              { json["bundles"].getArray()->set (0, "/System/Library"); },
              RecordProblem::outsideBundles },
            { "no bundles", [] (juce::var& json)
              { json.getDynamicObject()->setProperty ("bundles", juce::Array<juce::var>()); },
              RecordProblem::damaged },
            { "an item outside every bundle", addItem (object ({ { "path", "/private/etc/passwd" }, { "type", "folder" } })), RecordProblem::outsideBundles },
            { "an item beside a bundle with its name as prefix", addItem (object ({ { "path", vst3 + "x/Contents" }, { "type", "folder" } })), RecordProblem::outsideBundles },
            { "an item that climbs out", addItem (object ({ { "path", vst3 + "/../../../../../private/etc" }, { "type", "folder" } })), RecordProblem::damaged },
            { "an item with an empty part", addItem (object ({ { "path", vst3 + "//Contents" }, { "type", "folder" } })), RecordProblem::damaged },
            { "an item listed twice", addItem (object ({ { "path", vst3 + "/Contents" }, { "type", "folder" } })), RecordProblem::damaged },
            { "an item of another kind", addItem (object ({ { "path", vst3 + "/Contents/dev" }, { "type", "device" } })), RecordProblem::damaged },
            { "a digest that is no digest", setItem ("sha256", "not-a-digest"), RecordProblem::damaged },
            { "a negative size", setItem ("size", -1), RecordProblem::damaged },
            { "a size as text", setItem ("size", "12"), RecordProblem::damaged },
            { "a fractional size", setItem ("size", 1.5), RecordProblem::damaged },
            { "a link without target", addItem (object ({ { "path", vst3 + "/Contents/Link" }, { "type", "link" }, { "target", "" } })), RecordProblem::damaged },
            { "a package name with a folder", [] (juce::var& json)
              { json["package"].getDynamicObject()->setProperty ("name", "../Velmira.pkg"); },
              RecordProblem::damaged },
            { "items that are no list", [] (juce::var& json)
              { json.getDynamicObject()->setProperty ("items", "all"); },
              RecordProblem::damaged },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto json = juce::JSON::parse (text);
            ASSERT_TRUE (json.isObject());
            c.change (json);

            const auto reading = parseInstallRecord (platform::jsonText (json, 0), product);
            EXPECT_FALSE (reading.record.has_value());
            EXPECT_EQ (reading.problem, c.problem) << reading.detail;
            EXPECT_TRUE (reading.detail.isNotEmpty());
        }

        for (const auto& broken : { text.substring (0, text.length() / 2), juce::String(), juce::String ("[]"), juce::String::repeatedString ("[", 200) + juce::String::repeatedString ("]", 200) })
        {
            const auto reading = parseInstallRecord (broken, product);
            EXPECT_FALSE (reading.record.has_value()) << broken.substring (0, 40);
            EXPECT_EQ (reading.problem, RecordProblem::damaged);
        }
    }

    // A damaged file on the disk is reported in the program's log and then
    // treated like no record at all; a missing one is no event.
    TEST_F (InstallRecordTest, ADamagedStoredRecordIsLoggedAndIgnored)
    {
        const auto product = catalogProduct ("tavrin-velmira");
        EXPECT_EQ (readInstallRecord (product).problem, RecordProblem::missing);
        EXPECT_FALSE (log.text().contains ("install record"));

        installWithRecord ("tavrin-velmira", velmiraBundles);
        const auto file = installRecordFile ("tavrin-velmira");
        const auto whole = file.loadFileAsString();

        for (const auto& bytes : { juce::MemoryBlock (whole.toRawUTF8(), whole.getNumBytesAsUTF8() - 10), juce::MemoryBlock ("\xff\xfe{}", 4) })
        {
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            const auto reading = readInstallRecord (product);
            EXPECT_FALSE (reading.record.has_value());
            EXPECT_EQ (reading.problem, RecordProblem::damaged);
        }

        EXPECT_TRUE (log.text().contains ("install record of tavrin-velmira ignored")) << log.text();
    }

    // The record goes with the installation through the install job, for the
    // flagship and for the companion installed with it.
    TEST_F (InstallRecordTest, TheInstallJobRecordsTheFlagshipAndItsCompanion)
    {
        answer ("/products/tavrin-velmira/downloads",
                downloadsAnswer ({ packageEntry ("Velmira-3.0.18.pkg", host ("Velmira-3.0.18.pkg", package (velmiraBundles, Container::pkg)), "3.0.18") }));
        answer ("/products/tavrin-velmira-fx/downloads",
                downloadsAnswer ({ packageEntry ("Velmira-FX-3.0.18.pkg", host ("Velmira-FX-3.0.18.pkg", package (velmiraFxBundles, Container::pkg)), "3.0.18") },
                                 "tavrin-velmira-fx"));

        const auto result = run (requestFor ("tavrin-velmira"));
        ASSERT_TRUE (result.message.contains ("Velmira FX instalado")) << result.message << result.error;

        for (const auto* slug : { "tavrin-velmira", "tavrin-velmira-fx" })
        {
            SCOPED_TRACE (slug);
            const auto reading = readInstallRecord (catalogProduct (slug));
            ASSERT_TRUE (reading.record.has_value()) << reading.detail;
            EXPECT_EQ (reading.record->version, "3.0.18");
            EXPECT_EQ (reading.record->bundles.size(), 2);
        }

        EXPECT_EQ (readInstallRecord (catalogProduct ("tavrin-velmira")).record->packageName, "Velmira-3.0.18.pkg");
        EXPECT_TRUE (log.text().contains ("install record of tavrin-velmira-fx 3.0.18 written: 4 files")) << log.text();
    }
} // namespace
} // namespace kvl::test
