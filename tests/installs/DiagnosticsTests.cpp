#include "install/DiagnosticsExport.h"
#include "install/PackageDownload.h"
#include "platform/AppLog.h"
#include "platform/Locations.h"
#include "tests/installs/InstallsFixture.h"

#include <sys/mount.h>

namespace kvl::test
{
namespace
{
    using DiagnosticsTest = InstallsTest;

    /** The archive's entries by name, with their text. */
    std::map<juce::String, juce::String> unzip (const juce::File& archive)
    {
        std::map<juce::String, juce::String> entries;
        juce::ZipFile zip (archive);

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
            entries[zip.getEntry (i)->filename] = in != nullptr ? in->readEntireStreamAsString() : juce::String();
        }

        return entries;
    }

    /** An installation's work folder with its log, last changed daysAgo. */
    juce::File workFolder (const juce::File& parent, const juce::String& name, int daysAgo, const juce::String& text = "installer: The install was successful.")
    {
        const auto folder = parent.getChildFile (name);
        const auto log = folder.getChildFile ("installation.log");
        EXPECT_TRUE (folder.createDirectory().wasOk());
        EXPECT_TRUE (log.replaceWithText (text));
        const auto when = juce::Time::getCurrentTime() - juce::RelativeTime::days (daysAgo);
        log.setLastModificationTime (when);
        folder.setLastModificationTime (when);
        return folder;
    }

    juce::File exportFolder()
    {
        const auto folder = platform::userHome().getChildFile ("Desktop");
        EXPECT_TRUE (folder.createDirectory().wasOk());
        return folder;
    }

    TEST_F (DiagnosticsTest, TheArchiveHoldsLogsRecordsVersionsAndTheLibrary)
    {
        installWithRecord ("tavrin-velmira", velmiraBundles);
        platform::appLog ("a line of the program's log");

        const auto downloads = packageDownloadDirectory();

        for (int i = 1; i <= 5; ++i)
            workFolder (downloads, "KVL-mac-install-" + juce::String (i), i);

        workFolder (downloads.getChildFile ("Free/kvl-levelscope/KVL-extracted-1/LevelScope/Installer"), "KVL-mac-install-free", 0);
        workFolder (downloads, "KVL-mac-install-oldest", 30);

        DiagnosticsInput input;
        input.programVersion = "0.2.5";
        input.entries = scannedEntries();
        input.stateOf = [] (const LibraryEntry& entry)
        { return entry.installations.empty() ? "not installed" : "up to date"; };

        EXPECT_EQ (defaultDiagnosticsFolder(), platform::userHome());
        const auto folder = exportFolder();
        EXPECT_EQ (defaultDiagnosticsFolder(), folder);

        juce::File written;
        const auto exported = exportDiagnostics (input, folder, false, written);
        ASSERT_TRUE (exported.wasOk()) << exported.getErrorMessage();
        EXPECT_EQ (written.getParentDirectory(), folder);
        EXPECT_TRUE (written.getFileName().startsWith ("KVL Software Center diagnostics "));
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);

        const auto entries = unzip (written);
        EXPECT_TRUE (entries.at ("app-log/kvl-software-center.log").contains ("a line of the program's log"));
        EXPECT_TRUE (entries.count ("install-records/tavrin-velmira.json"));
        EXPECT_TRUE (entries.at ("system.txt").startsWith ("KVL Software Center 0.2.5\nJUCE v"));

        for (const auto* name : { "free", "1", "2", "3", "4" })
            EXPECT_TRUE (entries.count ("installer-logs/KVL-mac-install-" + juce::String (name) + "/installation.log")) << name;

        EXPECT_FALSE (entries.count ("installer-logs/KVL-mac-install-5/installation.log"));
        EXPECT_FALSE (entries.count ("installer-logs/KVL-mac-install-oldest/installation.log"));

        const auto library = juce::JSON::parse (entries.at ("library.json"));
        const auto* products = library["products"].getArray();
        ASSERT_NE (products, nullptr);
        ASSERT_EQ (products->size(), (int) catalog().size());
        const auto& velmira = products->getReference (0);
        EXPECT_EQ (velmira["slug"].toString(), "tavrin-velmira");
        EXPECT_EQ (velmira["state"].toString(), "up to date");
        EXPECT_EQ (velmira["installed"][1]["version"].toString(), "3.0.18");
        EXPECT_EQ (velmira["installed"][1]["bundle"].toString(), "/Library/Audio/Plug-Ins/VST3/Velmira.vst3");
    }

    TEST_F (DiagnosticsTest, AFolderThatCannotBeWrittenGivesAClearErrorAndNoFile)
    {
        const auto blocked = platform::userHome().getChildFile ("Blocked");
        ASSERT_TRUE (blocked.replaceWithText ("a file where a folder was chosen"));

        juce::File written;
        const auto exported = exportDiagnostics ({ "0.2.5", {}, {} }, blocked.getChildFile ("Reports"), true, written);

        EXPECT_EQ (exported.getErrorMessage(), "No se puede escribir en la carpeta elegida. Elige otra carpeta.");
        EXPECT_EQ (written, juce::File());
    }

    /** A small file system of its own (tmpfs, as root), unmounted at the end. */
    class SmallDisk
    {
    public:
        explicit SmallDisk (const juce::File& at) : folder (at)
        {
            folder.createDirectory();
            mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") == 0;
        }

        ~SmallDisk()
        {
            if (mounted)
                ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }

        const juce::File folder;
        bool mounted = false;
    };

    TEST_F (DiagnosticsTest, AFullDiskGivesAClearErrorAndNoHalfFile)
    {
        SmallDisk disk (root.folder().getChildFile ("small-disk"));

        if (! disk.mounted)
            GTEST_SKIP() << "needs the right to mount a small file system (root)";

        // Random bytes do not compress: the archive cannot fit in 64 KiB.
        juce::MemoryBlock noise (300000);
        juce::Random random (4711);
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        workFolder (packageDownloadDirectory(), "KVL-mac-install-big", 0, noise.toBase64Encoding());

        juce::File written;
        const auto exported = exportDiagnostics ({ "0.2.5", {}, {} }, disk.folder, false, written);

        EXPECT_EQ (exported.getErrorMessage(), "There is no space left on the disk for the diagnostics. Free some space and try again.");
        EXPECT_EQ (disk.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing is left behind, not even hidden";
        EXPECT_TRUE (log.text().contains ("diagnostics not exported to " + disk.folder.getFullPathName()));
    }
} // namespace
} // namespace kvl::test
