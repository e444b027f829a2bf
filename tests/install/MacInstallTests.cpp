/*
 * Runs the whole macOS installation inside an EmulatedMac. Packages are written as signed archives
 * into its downloads folder and passed to kvl::installPackage or kvl::detail::installMacPackage.
 * Each test then checks the installed plug-in, the logs in the single KVL-mac-install-* work
 * folder, and the mount points left in /private/tmp. installMacPackage also takes a cancellation
 * callback and a command runner; the tests pass wrappers around executeMacCommand there to record
 * calls, shorten the time limit or cancel after a given step.
 */
#include "install/PackageInstaller.h"
#include "platform/Locations.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using kvl::detail::executeMacCommand;
using kvl::detail::installMacPackage;
using kvl::test::plugInPackage;
using kvl::test::saveArchive;

// The work folder path is appended to this text before it is compared with the error message.
const juce::String gatekeeperText = "macOS no acepta la firma del instalador. Descarga una version firmada y notarizada. Registro: ";

class MacInstall : public testing::Test
{
protected:
    kvl::test::EmulatedMac mac;

    // A root that could not be prepared would make every later check meaningless, so the test
    // stops here.
    void SetUp() override { ASSERT_TRUE (mac.prepared.wasOk()); }

    juce::File signedPackage (const juce::String& plugIn, const juce::String& fileName) const
    {
        // The archive is signed with the seed of mac.trustedKey, the key whose public half was
        // given to prepareEmulatedRoot.
        return saveArchive (plugInPackage (plugIn), mac.downloads().getChildFile (fileName), mac.trustedKey.seedHex);
    }

    juce::File workFolder() const
    {
        // Exactly one work folder is expected. Loops delete it at the end of each pass so the next
        // installation's folder is the only one; with none, getFirst returns an empty File.
        const auto folders = mac.workFolders();
        EXPECT_EQ (folders.size(), 1);
        return folders.getFirst();
    }

    juce::String log (const juce::String& name) const { return workFolder().getChildFile (name).loadFileAsString(); }
};

TEST_F (MacInstall, SignedPackagesAreInstalled)
{
    // The names contain spaces, quotes, "$", backquotes and an upper-case .MPKG extension, and
    // each must install unchanged.
    const juce::StringArray fileNames {
        "Velmira.pkg",
        "Velmira Installer 2.0 (it's \"new\") $HOME `id`.pkg",
        "Velmira Suite.MPKG",
    };

    for (const auto& fileName : fileNames)
    {
        // indexOf gives 0, 1 and 2, so the three passes install the separate plug-ins "P0", "P1"
        // and "P2".
        const auto plugIn = "P" + juce::String (fileNames.indexOf (fileName));
        const auto package = signedPackage (plugIn, fileName);
        kvl::PackageInstallOutcome outcome;

        const auto result = kvl::installPackage (package, {}, outcome, {});

        EXPECT_TRUE (result.wasOk()) << fileName << ": " << result.getErrorMessage();
        EXPECT_TRUE (outcome.installed) << fileName;
        EXPECT_TRUE (mac.installedPlugIn (plugIn).existsAsFile()) << fileName;
        EXPECT_TRUE (log ("installation.log").contains ("installer: The install was successful.")) << fileName;
        EXPECT_TRUE (log ("verification.log").contains (": accepted")) << fileName;

        // The folder name ends in a UUID written as 32 lower-case hex digits, with no dashes.
        const auto uuid = workFolder().getFileName().fromFirstOccurrenceOf ("KVL-mac-install-", false, false);
        EXPECT_EQ (uuid.length(), 32);
        EXPECT_TRUE (uuid.containsOnly ("0123456789abcdef"));

        workFolder().deleteRecursively (false);
    }
}

TEST_F (MacInstall, PackageInsideADiskImageIsInstalledAndTheImageDetached)
{
    const auto package = signedPackage ("Velmira", "Velmira \"2\" it's.pkg");
    // The package is deleted once the image holds it, so the only copy to install is the one
    // inside the mounted image.
    const auto image = saveArchive (kvl::test::diskImageHolding ({ package }), mac.downloads().getChildFile ("Velmira Installer.dmg"));
    package.deleteFile();
    kvl::PackageInstallOutcome outcome;

    const auto result = kvl::installPackage (image, {}, outcome, {});

    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (outcome.installed);
    EXPECT_TRUE (mac.installedPlugIn ("Velmira").existsAsFile());
    EXPECT_TRUE (mac.mountPoints().isEmpty());

    // Each step writes its own log: mount, verification, installation and detach.
    for (const auto* name : { "mount.log", "verification.log", "installation.log", "detach.log" })
        EXPECT_TRUE (workFolder().getChildFile (name).existsAsFile()) << name;
}

TEST_F (MacInstall, DiskImagesWithoutOneAutomaticPackageAreRefusedAndDetached)
{
    const auto inner = saveArchive (kvl::test::diskImageHolding ({}), mac.downloads().getChildFile ("Inner.dmg"));
    const auto first = signedPackage ("A", "A.pkg");
    const auto second = signedPackage ("B", "B.pkg");

    struct Case
    {
        juce::Array<juce::File> content;
        juce::String expected;
    };

    // A disk image nested inside the image does not count as a package, and two packages are
    // refused as several. In both cases verification never starts, but the image is still
    // detached.
    const std::vector<Case> cases {
        { { inner }, "El DMG no contiene un paquete PKG para instalacion automatica." },
        { { first, second }, "El DMG contiene varios paquetes. No se puede elegir automaticamente el instalador." },
    };

    for (const auto& c : cases)
    {
        const auto image = saveArchive (kvl::test::diskImageHolding (c.content), mac.downloads().getChildFile ("Installer.dmg"));
        kvl::PackageInstallOutcome outcome;

        EXPECT_EQ (installMacPackage (image, outcome, {}, {}).getErrorMessage(), c.expected);
        EXPECT_FALSE (outcome.installed);
        EXPECT_TRUE (mac.mountPoints().isEmpty()) << c.expected;
        EXPECT_TRUE (workFolder().getChildFile ("detach.log").existsAsFile());
        EXPECT_FALSE (workFolder().getChildFile ("verification.log").exists());
        workFolder().deleteRecursively (false);
    }
}

TEST_F (MacInstall, ImageThatCannotBeMountedNamesTheLog)
{
    const auto image = mac.downloads().getChildFile ("Broken.dmg");
    // The file has the .dmg name but contains plain text, so mounting fails. Any mount point that
    // is left behind must be empty.
    ASSERT_TRUE (image.replaceWithText ("not a disk image"));
    kvl::PackageInstallOutcome outcome;

    const auto result = installMacPackage (image, outcome, {}, {});
    EXPECT_EQ (result.getErrorMessage(),
               "No se pudo montar el instalador. Registro: " + workFolder().getFullPathName());
    EXPECT_TRUE (log ("mount.log").contains ("image not recognized"));

    for (const auto& mountPoint : mac.mountPoints())
        EXPECT_TRUE (mountPoint.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

TEST_F (MacInstall, GatekeeperRefusesPackagesBeforeAnyPrompt)
{
    const auto untrusted = kvl::macpkg::generateSigningKey();
    // The four packages have no seed, another key's seed, a payload byte changed after signing,
    // and another key's signature labelled with mac.trustedKey. All four must fail at
    // verification, before installation.log exists.
    const auto unsignedPackage = saveArchive (plugInPackage ("U"), mac.downloads().getChildFile ("Unsigned.pkg"));
    const auto untrustedPackage = saveArchive (plugInPackage ("T"), mac.downloads().getChildFile ("Untrusted.pkg"), untrusted.seedHex);

    // One byte of the payload changed after signing.
    const auto altered = signedPackage ("A", "Altered.pkg");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (altered.loadFileAsData (bytes));
    const auto* begin = static_cast<char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    const char marker[] = "\x7f"
                          "ELF";
    // If the marker is missing, std::search returns end, the offset equals the size, and the
    // ASSERT below fails.
    const auto executable = std::search (begin, end, marker, marker + 4) - begin;
    ASSERT_LT (executable, (long) bytes.getSize());
    // The byte after "\x7f" is changed, so the archive still contains the executable but no longer
    // matches its signature.
    bytes[(size_t) executable + 1] = 'X';
    ASSERT_TRUE (altered.replaceWithData (bytes.getData(), bytes.getSize()));

    // Signed by another key, then labelled with the trusted one (the key sits 40 bytes into the 144-byte trailer).
    const auto forged = saveArchive (plugInPackage ("F"), mac.downloads().getChildFile ("Forged.pkg"), untrusted.seedHex);
    ASSERT_TRUE (forged.loadFileAsData (bytes));
    // The 32 key bytes are written at size - 144 + 40 from the start. For a 1000-byte archive that
    // covers offsets 896 to 927.
    ASSERT_TRUE (kvl::macpkg::fromHex (mac.trustedKey.publicKeyHex, static_cast<char*> (bytes.getData()) + bytes.getSize() - 144 + 40, 32));
    ASSERT_TRUE (forged.replaceWithData (bytes.getData(), bytes.getSize()));

    for (const auto& package : { unsignedPackage, untrustedPackage, altered, forged })
    {
        kvl::PackageInstallOutcome outcome;

        const auto result = installMacPackage (package, outcome, {}, {});
        EXPECT_EQ (result.getErrorMessage(), gatekeeperText + workFolder().getFullPathName())
            << package.getFileName();
        EXPECT_TRUE (log ("verification.log").contains (": rejected")) << package.getFileName();
        EXPECT_FALSE (workFolder().getChildFile ("installation.log").exists()) << package.getFileName();
        workFolder().deleteRecursively (false);
    }

    // None of the four refused packages may leave a bundle folder in the VST3 folder.
    EXPECT_TRUE (kvl::platform::macPath ("/Library/Audio/Plug-Ins/VST3").findChildFiles (juce::File::findDirectories, false).isEmpty());
}

TEST_F (MacInstall, DismissedPromptIsReportedAsTheUsersChoice)
{
    // "dismiss" makes the administrator prompt be cancelled. The result is reported as the user's
    // own cancellation, not as a failure.
    mac.setPrompt ("dismiss");
    kvl::PackageInstallOutcome outcome;

    EXPECT_EQ (installMacPackage (signedPackage ("Velmira", "Velmira.pkg"), outcome, {}, {}).getErrorMessage(),
               "Has cancelado el permiso de instalacion de macOS.");
    EXPECT_FALSE (outcome.installed);
    EXPECT_FALSE (mac.installedPlugIn ("Velmira").exists());
}

TEST_F (MacInstall, PayloadLeavingTheRootFailsTheInstallation)
{
    auto escaping = plugInPackage ("E");
    // "../escaped" points one level above the install target, and the link below points outside
    // the root. Either one must make the whole installation fail.
    escaping.entries.push_back ({ "../escaped", kvl::macpkg::EntryType::file, 0644, juce::MemoryBlock ("x", 1), {} });

    auto linking = plugInPackage ("L");
    linking.entries.push_back ({ "Library/evil", kvl::macpkg::EntryType::link, 0777, {}, "/etc" });

    for (const auto& description : { escaping, linking })
    {
        const auto package = saveArchive (description, mac.downloads().getChildFile ("Bad.pkg"), mac.trustedKey.seedHex);
        kvl::PackageInstallOutcome outcome;

        const auto result = installMacPackage (package, outcome, {}, {});
        EXPECT_EQ (result.getErrorMessage(),
                   "No se pudo completar la instalacion de macOS. Registro: " + workFolder().getFullPathName());
        EXPECT_FALSE (outcome.installed);
        EXPECT_TRUE (log ("installation.log").contains ("installer: The install failed."));
        EXPECT_FALSE (mac.installedPlugIn (description.title).exists());
        workFolder().deleteRecursively (false);
    }

    // "../escaped" would land beside the root folder, so nothing may appear there.
    EXPECT_FALSE (mac.root.folder().getSiblingFile ("escaped").exists());
    EXPECT_FALSE (mac.root.mac ("/Library/evil").exists());
}

TEST_F (MacInstall, InstallationStillRunningKeepsTheImageMounted)
{
    const auto package = signedPackage ("Velmira", "Velmira.pkg");
    const auto image = saveArchive (kvl::test::diskImageHolding ({ package }), mac.downloads().getChildFile ("Velmira.dmg"));
    package.deleteFile();
    mac.setPrompt ("hang");

    // The 300 ms limit applies only to calls that leave their command running, which is the
    // installer step. Every other tool keeps kvl::detail::macCommandTimeLimitMs.
    const auto shortLimit = [] (const juce::StringArray& arguments, const juce::File& logFile, bool leaveRunning)
    {
        return executeMacCommand (arguments, logFile, leaveRunning, {}, leaveRunning ? 300 : kvl::detail::macCommandTimeLimitMs);
    };

    kvl::PackageInstallOutcome outcome;
    const auto result = installMacPackage (image, outcome, {}, shortLimit);
    EXPECT_EQ (result.getErrorMessage(),
               "La instalacion sigue en curso en macOS. Espera a que termine antes de reintentar. Registro: "
                   + workFolder().getFullPathName());
    EXPECT_FALSE (outcome.installed);
    // While the installer is still running it reads from the mounted image, so no detach is
    // attempted and exactly one mount point remains.
    EXPECT_FALSE (workFolder().getChildFile ("detach.log").exists());

    const auto mountPoints = mac.mountPoints();
    ASSERT_EQ (mountPoints.size(), 1);
    EXPECT_TRUE (mountPoints[0].getChildFile ("Velmira.pkg").existsAsFile());

    // The installer goes on by itself once the prompt is answered.
    mac.setPrompt ({});
    EXPECT_TRUE (kvl::test::waitUntil ([this]
                                       { return log ("installation.log").contains ("The install was successful."); }));
    EXPECT_TRUE (mac.installedPlugIn ("Velmira").existsAsFile());

    // The test detaches the image itself so that no mount is left behind after the installation
    // finishes.
    const auto detached = executeMacCommand ({ kvl::platform::macPath ("/usr/bin/hdiutil").getFullPathName(), "detach", mountPoints[0].getFullPathName() },
                                             workFolder().getChildFile ("test-detach.log"),
                                             false,
                                             {});
    EXPECT_EQ (detached.exitCode, 0) << detached.output;
}

TEST_F (MacInstall, CancellationAfterMountingStillDetaches)
{
    const auto package = signedPackage ("Velmira", "Velmira.pkg");
    const auto image = saveArchive (kvl::test::diskImageHolding ({ package }), mac.downloads().getChildFile ("Velmira.dmg"));
    bool cancel = false;

    const auto cancelAfterMount = [&cancel] (const juce::StringArray& arguments, const juce::File& logFile, bool leaveRunning)
    {
        const auto result = executeMacCommand (arguments, logFile, leaveRunning, {});
        // The flag turns true only after the attach command has returned, so the next cancellation
        // check sees it while the image is mounted. The expected result is a cancellation with
        // detaching and no verification.
        cancel = cancel || arguments.contains ("attach");
        return result;
    };

    kvl::PackageInstallOutcome outcome;
    EXPECT_EQ (installMacPackage (
                   image, outcome, [&cancel]
                   { return cancel; },
                   cancelAfterMount)
                   .getErrorMessage(),
               "Instalacion cancelada.");
    EXPECT_TRUE (mac.mountPoints().isEmpty());
    EXPECT_FALSE (workFolder().getChildFile ("verification.log").exists());
}

TEST_F (MacInstall, ZipHoldingAPackageAndAnImageInstallsThePackage)
{
    const auto package = signedPackage ("Velmira", "Velmira.pkg");
    const auto image = saveArchive (kvl::test::diskImageHolding ({}), mac.downloads().getChildFile ("Extras.dmg"));

    juce::ZipFile::Builder builder;
    // The package and the image sit together in a "Velmira" folder inside the zip. A single .pkg
    // wins over a .dmg, so the image is never mounted.
    builder.addFile (package, 9, "Velmira/Velmira.pkg");
    builder.addFile (image, 9, "Velmira/Extras.dmg");
    const auto zip = mac.downloads().getChildFile ("Velmira.zip");
    {
        juce::FileOutputStream out (zip);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    kvl::PackageInstallOutcome outcome;
    const auto result = kvl::installPackage (zip, {}, outcome, {});

    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (outcome.installed);
    EXPECT_TRUE (mac.installedPlugIn ("Velmira").existsAsFile());
    EXPECT_TRUE (mac.mountPoints().isEmpty());
}
} // namespace

namespace
{
// Each tool gets exactly the arguments the installation procedure names, in
// that order, and the stand-ins (which refuse what the real tools refuse)
// carry the installation through with them.
TEST_F (MacInstall, EachToolGetsItsDocumentedArguments)
{
    const auto package = signedPackage ("Velmira", "Velmira 'new' $HOME.pkg");
    const auto image = saveArchive (kvl::test::diskImageHolding ({ package }), mac.downloads().getChildFile ("Velmira Installer.dmg"));
    package.deleteFile();

    std::vector<juce::StringArray> calls;
    const auto recordingRunner = [&calls] (const juce::StringArray& arguments, const juce::File& log, bool leaveRunning)
    {
        // Each argument list is recorded in order before it runs, and the real command still
        // carries the installation through.
        calls.push_back (arguments);
        return executeMacCommand (arguments, log, leaveRunning, {});
    };

    kvl::PackageInstallOutcome outcome;
    const auto result = installMacPackage (image, outcome, {}, recordingRunner);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // An image install makes exactly four calls: attach, assess, osascript and detach.
    ASSERT_EQ (calls.size(), 4u);

    const auto tool = [] (const char* macPath)
    { return kvl::platform::macPath (macPath).getFullPathName(); };
    // The mount point contains a generated part, so it is read from the attach call. Index 6 is
    // the value after "-mountpoint".
    const auto mountPoint = calls[0][6];
    const auto mountedPackage = mountPoint + "/Velmira 'new' $HOME.pkg";

    EXPECT_TRUE (mountPoint.startsWith (kvl::platform::macPath ("/private/tmp").getFullPathName() + "/KVL-mount-")) << mountPoint;

    // The package path reaches the script only as item 1 of argv and is quoted with "quoted form
    // of". The script text stays the same for every package name.
    const juce::String script = "on run argv\n"
                                "set packagePath to item 1 of argv\n"
                                "do shell script \"/usr/sbin/installer -pkg \" & quoted form of packagePath & \" -target / -verboseR\""
                                " with administrator privileges with prompt \"KVL Software Center necesita instalar el software TAVRIN.\"\n"
                                "end run";

    const std::vector<juce::StringArray> expected {
        { tool ("/usr/bin/hdiutil"), "attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint", mountPoint, image.getFullPathName() },
        { tool ("/usr/sbin/spctl"), "--assess", "--type", "install", "--verbose=2", mountedPackage },
        { tool ("/usr/bin/osascript"), "-e", script, mountedPackage },
        { tool ("/usr/bin/hdiutil"), "detach", mountPoint },
    };

    // Joining with "\x1f", which none of these arguments contains, makes argument lists with
    // different splits compare unequal.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (calls[i].joinIntoString ("\x1f"), expected[i].joinIntoString ("\x1f")) << "call " << i;

    EXPECT_TRUE (mac.installedPlugIn ("Velmira").existsAsFile());
}
} // namespace
