#include "install/InstallRecordStore.h"
#include "install/Uninstall.h"
#include "tests/installs/InstallsFixture.h"

namespace kvl::test
{
namespace
{
    using UninstallTest = InstallsTest;

    // Reduces bundles to their macOS paths, so that lists can be compared in order as
    // StringArrays.
    juce::StringArray pathsOf (const std::vector<UninstallBundle>& bundles)
    {
        juce::StringArray paths;

        for (const auto& bundle : bundles)
            paths.add (bundle.macPath);

        return paths;
    }

    /** The default command runner, counting the commands (prompts) run. */
    struct CountingRunner
    {
        // Wraps the default executor so a test can see how many commands, and so how many prompts,
        // a removal takes.
        detail::MacCommandExecutor executor()
        {
            // Captures this, so the runner must outlive every use of the returned executor.
            return [this] (const juce::StringArray& arguments, const juce::File& log, bool leaveRunning)
            {
                ++runs;
                return detail::executeMacCommand (arguments, log, leaveRunning, {});
            };
        }

        int runs = 0;
    };

    /** A folder standing for a system folder, with a file in it. */
    juce::File systemFolder()
    {
        // A path under /System stands in for a folder that must not be touched; it holds one file
        // so the test can check that the file survives.
        const auto folder = mac ("/System/Library/Frameworks/Audio.framework");
        EXPECT_TRUE (folder.getChildFile ("Versions/A").createDirectory().wasOk());
        EXPECT_TRUE (folder.getChildFile ("Versions/A/Audio").replaceWithText ("system binary"));
        return folder;
    }

    TEST_F (UninstallTest, TheScopeListsTheRecordedBundlesAndOffersTheCompanion)
    {
        // The flagship is recorded, while the companion's bundles are only written, so the
        // companion has no record.
        installWithRecord ("tavrin-velmira", velmiraBundles);

        for (const auto& bundle : velmiraFxBundles)
            writeBundle (root.folder(), bundle);

        const auto entries = scannedEntries();
        const auto scope = uninstallScope (entryOf (entries, "tavrin-velmira"), entries);

        EXPECT_TRUE (scope.fromRecord);
        // The record lists the AU first, then the VST3.
        EXPECT_EQ (pathsOf (scope.bundles), juce::StringArray (au, vst3));
        ASSERT_EQ (scope.bundles.size(), 2u);
        EXPECT_EQ (scope.bundles[1].files, 2);
        // The byte count is the sum of the bundle's two files, read back from disk.
        EXPECT_EQ (scope.bundles[1].bytes, mac (vst3 + "/Contents/Info.plist").getSize() + mac (vst3 + "/Contents/MacOS/Velmira").getSize());
        EXPECT_TRUE (scope.refused.isEmpty());

        ASSERT_EQ (scope.companions.size(), 1u);
        EXPECT_EQ (scope.companions.front().slug, "tavrin-velmira-fx");

        const auto bytes = juce::String (scope.bundles[1].bytes);
        // Each line gives the path, a dash, the file count and the byte count; the Spanish line
        // differs only in its word for files.
        EXPECT_EQ (uninstallScopeLines (scope, false)[1], vst3 + juce::String::fromUTF8 (" \xe2\x80\x94 2 files, ") + bytes + " bytes");
        EXPECT_EQ (uninstallScopeLines (scope, true)[1], vst3 + juce::String::fromUTF8 (" \xe2\x80\x94 2 archivos, ") + bytes + " bytes");

        // Without a record the scanner's bundles are the scope; a recorded
        // bundle that is gone is not listed.
        const auto companion = uninstallScope (entryOf (entries, "tavrin-velmira-fx"), entries);
        EXPECT_FALSE (companion.fromRecord);
        // The companion was never recorded, so it reports a missing record and its scope comes
        // from the scanner.
        EXPECT_EQ (companion.recordProblem, RecordProblem::missing);
        EXPECT_EQ (pathsOf (companion.bundles), juce::StringArray ("/Library/Audio/Plug-Ins/Components/Velmira FX.component", "/Library/Audio/Plug-Ins/VST3/Velmira FX.vst3"));
        // A companion's scope offers no companions of its own.
        EXPECT_TRUE (companion.companions.empty());

        mac (au).deleteRecursively();
        // After the AU is deleted by hand, the recorded scope drops it, even though the entries
        // were not rescanned.
        EXPECT_EQ (pathsOf (uninstallScope (entryOf (entries, "tavrin-velmira"), entries).bundles), juce::StringArray (vst3));

        // A record none of whose bundles is left gives way to the scanner.
        mac (vst3).deleteRecursively();
        // An app bundle with the same bundle id in another folder is found only after a rescan.
        writeBundle (root.folder(), { "/Applications", "Velmira.app", "com.tavrin.velmira", "3.0.18" });
        const auto moved = scannedEntries();
        const auto rescoped = uninstallScope (entryOf (moved, "tavrin-velmira"), moved);
        EXPECT_FALSE (rescoped.fromRecord);
        // With no recorded bundle left, the bundle the scanner found in /Applications becomes the
        // scope.
        EXPECT_EQ (pathsOf (rescoped.bundles), juce::StringArray ("/Applications/Velmira.app"));
    }

    TEST_F (UninstallTest, RemovesExactlyTheScopeBehindOnePromptThenRescans)
    {
        installWithRecord ("tavrin-velmira", velmiraBundles);

        for (const auto& bundle : velmiraFxBundles)
            writeBundle (root.folder(), bundle);

        const auto entries = scannedEntries();
        CountingRunner runner;
        // The counting runner shows that the whole scope goes in a single command.
        const auto outcome = uninstallProduct (uninstallScope (entryOf (entries, "tavrin-velmira"), entries), entries, false, {}, runner.executor());

        EXPECT_EQ (runner.runs, 1);
        EXPECT_TRUE (outcome.removed);
        EXPECT_EQ (outcome.message, "Velmira uninstalled.");
        EXPECT_TRUE (outcome.remaining.empty());
        EXPECT_FALSE (mac (au).exists());
        EXPECT_FALSE (mac (vst3).exists());
        EXPECT_TRUE (mac ("/Library/Audio/Plug-Ins/VST3/Velmira FX.vst3/Contents/MacOS/Velmira FX").existsAsFile()) << "the companion is only offered";
        // Only the bundles are removed; the shared plug-in folders stay.
        EXPECT_TRUE (mac ("/Library/Audio/Plug-Ins/VST3").isDirectory());

        EXPECT_TRUE (entryOf (outcome.entries, "tavrin-velmira").installations.empty());
        EXPECT_EQ (entryOf (outcome.entries, "tavrin-velmira-fx").installations.size(), 2u);
        // A complete removal also deletes the install record.
        EXPECT_FALSE (installRecordFile ("tavrin-velmira").exists());
        EXPECT_TRUE (log.text().contains ("uninstall tavrin-velmira: 2 of 2 bundles removed")) << log.text();
    }

    // A bundle that someone replaced with a link to a system folder goes as
    // a link: what it points at is never entered, counted or removed.
    TEST_F (UninstallTest, ABundleReplacedByALinkToASystemFolderLosesOnlyTheLink)
    {
        installWithRecord ("tavrin-velmira", velmiraBundles);
        const auto system = systemFolder();
        mac (vst3).deleteRecursively();
        // The VST3 bundle is replaced by a directory link to the system folder.
        ASSERT_TRUE (system.createSymbolicLink (mac (vst3), true));

        const auto entries = scannedEntries();
        const auto scope = uninstallScope (entryOf (entries, "tavrin-velmira"), entries);
        ASSERT_EQ (scope.bundles.size(), 2u);
        EXPECT_TRUE (scope.bundles[1].link);
        // Zero files, because counting does not follow the link.
        EXPECT_EQ (scope.bundles[1].files, 0);
        EXPECT_EQ (uninstallScopeLines (scope, false)[1], vst3 + juce::String::fromUTF8 (" \xe2\x80\x94 symbolic link (only the link is removed)"));

        const auto outcome = uninstallProduct (scope, entries, false);

        EXPECT_TRUE (outcome.removed) << outcome.message;
        EXPECT_FALSE (mac (vst3).exists() || mac (vst3).isSymbolicLink());
        // The system file behind the link survives.
        EXPECT_TRUE (system.getChildFile ("Versions/A/Audio").existsAsFile());
    }

    // A plug-in folder that is a link leads outside the plug-in folders:
    // what lies behind it is shown as refused and never removed.
    TEST_F (UninstallTest, ABundleReachedThroughALinkedFolderIsRefused)
    {
        const auto external = mac ("/Volumes/External/VST3");
        // The bundle lives on an external volume, and the user's VST3 folder is made a link to
        // that volume's folder.
        writeBundle (root.folder(), { "/Volumes/External/VST3", "Velmira.vst3", "com.tavrin.velmira", "3.0.18" });
        const auto userVst3 = platform::userHome().getChildFile ("Library/Audio/Plug-Ins/VST3");
        userVst3.deleteRecursively();
        ASSERT_TRUE (userVst3.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (external.createSymbolicLink (userVst3, true));

        const auto entries = scannedEntries();
        // The scanner does find the bundle through the linked folder.
        ASSERT_EQ (entryOf (entries, "tavrin-velmira").installations.size(), 1u) << "the scanner follows the link";

        const auto scope = uninstallScope (entryOf (entries, "tavrin-velmira"), entries);
        EXPECT_TRUE (scope.bundles.empty());
        // The refused path is given as the macOS path through the user's folder, not the path on
        // the volume.
        EXPECT_EQ (scope.refused, juce::StringArray (platform::macPathOf (userVst3.getChildFile ("Velmira.vst3"))));

        const auto outcome = uninstallProduct (scope, entries, false);
        // When every bundle is refused, nothing is removed and this message is returned.
        EXPECT_EQ (outcome.message, "There is nothing to uninstall.");
        EXPECT_TRUE (external.getChildFile ("Velmira.vst3/Contents/MacOS/Velmira").existsAsFile());
    }

    TEST_F (UninstallTest, ADeclinedPromptRemovesNothingAndListsEverything)
    {
        installWithRecord ("tavrin-velmira", velmiraBundles);
        setStandInSwitch ("osascript-prompt", "dismiss");

        const auto entries = scannedEntries();
        // true asks for the Spanish message.
        const auto outcome = uninstallProduct (uninstallScope (entryOf (entries, "tavrin-velmira"), entries), entries, true);

        EXPECT_FALSE (outcome.removed);
        EXPECT_EQ (outcome.message, "Has cancelado el permiso de administrador. No se ha eliminado nada.");
        // Every bundle stays listed with its file count, and the installations and the record are
        // kept.
        EXPECT_EQ (pathsOf (outcome.remaining), juce::StringArray (au, vst3));
        EXPECT_EQ (outcome.remaining[0].files, 2);
        EXPECT_EQ (entryOf (outcome.entries, "tavrin-velmira").installations.size(), 2u);
        EXPECT_TRUE (installRecordFile ("tavrin-velmira").existsAsFile());
    }

    // The system refuses one file: everything else goes, and what is left
    // is listed with what is still in it.
    TEST_F (UninstallTest, APartialFailureListsWhatRemains)
    {
        installWithRecord ("tavrin-velmira", velmiraBundles);
        setStandInSwitch ("rm-protected", vst3 + "/Contents/MacOS/Velmira\n");

        const auto entries = scannedEntries();
        const auto outcome = uninstallProduct (uninstallScope (entryOf (entries, "tavrin-velmira"), entries), entries, false);

        EXPECT_FALSE (outcome.removed);
        // The AU and the rest of the VST3 bundle are removed, and only the refused binary remains,
        // counted as one file.
        EXPECT_FALSE (mac (au).exists());
        EXPECT_FALSE (mac (vst3 + "/Contents/Info.plist").exists());
        ASSERT_EQ (pathsOf (outcome.remaining), juce::StringArray (vst3));
        EXPECT_EQ (outcome.remaining[0].files, 1);
        EXPECT_TRUE (outcome.message.startsWith ("Could not uninstall Velmira completely. Still there: " + vst3 + ". Log: ")) << outcome.message;
        // A partial removal keeps the install record.
        EXPECT_TRUE (installRecordFile ("tavrin-velmira").existsAsFile());
    }

    // The remover behind the prompt runs as the administrator: it must not
    // reach anything outside the emulated Mac, whatever it is handed.
    TEST_F (UninstallTest, TheRemoverNeverLeavesTheEmulatedMac)
    {
        // A folder with a unique name in the real temp directory, outside the emulated Mac.
        const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kvl-outside-" + juce::Uuid().toString());
        ASSERT_TRUE (outside.getChildFile ("keep.txt").create().wasOk());
        const auto linkInside = mac ("/Library/Audio/Plug-Ins/VST3/Escape");
        ASSERT_TRUE (linkInside.getParentDirectory().createDirectory().wasOk());
        // A link inside the emulated plug-in folder points out to that folder.
        ASSERT_TRUE (outside.createSymbolicLink (linkInside, true));

        juce::ChildProcess remover;
        // The emulated rm is given both the outside path itself and a path that goes through the
        // link.
        ASSERT_TRUE (remover.start (juce::StringArray { mac ("/bin/rm").getFullPathName(), "-Rf", "--", outside.getFullPathName(), linkInside.getFullPathName() + "/keep.txt" }));
        ASSERT_TRUE (remover.waitForProcessToFinish (10000));
        // Exit code 1 together with "Operation not permitted" shows that both paths were refused;
        // the file is then checked to be intact.
        EXPECT_EQ (remover.getExitCode(), 1u);
        const auto output = remover.readAllProcessOutput();

        EXPECT_TRUE (output.contains ("Operation not permitted")) << output;
        EXPECT_TRUE (outside.getChildFile ("keep.txt").existsAsFile());
        // The test removes the outside folder itself.
        outside.deleteRecursively();
    }
} // namespace
} // namespace kvl::test
