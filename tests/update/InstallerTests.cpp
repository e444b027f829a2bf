/*
 * Tests the steps before and during installation. verifyInstaller compares a file in the update
 * folder with its signed size and SHA-256 and, when asked, with the assessment of a stubbed spctl.
 * runToSuccess kills a child that overruns its time limit. launchAuthorizedInstaller hands a
 * verified package to an installer that relaunches the app. writeInstaller and signedInstaller
 * produce a file and a Release that match, so each case changes only one side. The HandOff tests
 * build real packages through PreparedMac and inspect the private folder and script left under the
 * user's Caches.
 */
#include "platform/Locations.h"
#include "tests/support/TemporaryRoot.h"
#include "tests/support/Waiting.h"
#include "tests/update/StubTools.h"
#include "update/UpdateDetail.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace
{
using namespace kvl::test::update;
using kvl::test::waitUntil;
using kvl::update::detail::shellQuote;

juce::String message (const char* utf8) { return juce::String::fromUTF8 (utf8); }

juce::String messageOf (const juce::Result& result)
{
    return result.wasOk() ? juce::String ("ok") : result.getErrorMessage();
}

int permissionsOf (const juce::File& file)
{
    struct stat info
    {
    };
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    // Keeps the setuid, setgid and sticky bits along with the permissions, so a comparison with
    // 0700 is exact.
    return static_cast<int> (info.st_mode & 07777);
}

// An installer in the user's update folder and the release that signs it.
struct Installer
{
    juce::File file;
    kvl::update::Release release;
};

/** Where the installer of version goes in the user's update folder. */
juce::File updateFolderFile (const juce::String& version)
{
    // Every test installer sits in "KVL Software Center/Updates" under the user library, named
    // KVL-<version>.pkg.
    return kvl::platform::userLibrary().getChildFile ("KVL Software Center/Updates/KVL-" + version + ".pkg");
}

/** The installer of version, already in the update folder, and a release
    that names its exact size and digest. */
Installer signedInstaller (const juce::String& version)
{
    // Size and digest are read from the file as it is now, so this must be called after the file
    // is written.
    Installer installer;
    installer.file = updateFolderFile (version);
    installer.release.version = version;
    installer.release.url = "https://127.0.0.1/" + installer.file.getFileName();
    installer.release.filename = installer.file.getFileName();
    installer.release.sizeBytes = installer.file.getSize();
    installer.release.sha256 = juce::SHA256 (installer.file).toHexString();
    return installer;
}

// Always writes version 1.3.0, replacing any earlier content, then signs what was written.
Installer writeInstaller (const juce::String& content = "installer package bytes")
{
    const auto file = updateFolderFile ("1.3.0");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (content);
    return signedInstaller ("1.3.0");
}

TEST (InstallerVerification, SizeAndDigest)
{
    kvl::test::TemporaryRoot root;

    struct Case
    {
        const char* what;
        std::function<void (Installer&)> change;
        juce::String expected;
    };

    // "one byte less" grows the signed size instead of shrinking the file. "same size, other
    // bytes" keeps all 23 bytes' count, so only the digest differs.
    const Case cases[] = {
        { "intact", [] (Installer&) {}, "ok" },
        { "missing", [] (Installer& i)
          { i.file.deleteFile(); },
          message ("El instalador no tiene el tamaño firmado.") },
        { "a folder", [] (Installer& i)
          { i.file.deleteFile(); i.file.createDirectory(); },
          message ("El instalador no tiene el tamaño firmado.") },
        { "one byte more", [] (Installer& i)
          { i.file.appendText ("x"); },
          message ("El instalador no tiene el tamaño firmado.") },
        { "one byte less", [] (Installer& i)
          { i.release.sizeBytes += 1; },
          message ("El instalador no tiene el tamaño firmado.") },
        { "same size, other bytes", [] (Installer& i)
          { i.file.replaceWithText ("installer package BYTES"); },
          message ("El SHA-256 del instalador no coincide con el manifiesto firmado.") },
        { "digest cut short", [] (Installer& i)
          { i.release.sha256 = i.release.sha256.dropLastCharacters (1); },
          message ("El SHA-256 del instalador no coincide con el manifiesto firmado.") },
        { "no digest", [] (Installer& i)
          { i.release.sha256 = {}; },
          message ("El SHA-256 del instalador no coincide con el manifiesto firmado.") },
    };

    for (const auto& c : cases)
    {
        auto installer = writeInstaller();
        c.change (installer);
        EXPECT_EQ (messageOf (kvl::update::verifyInstaller (installer.release, installer.file, false)), c.expected) << c.what;
        // Removed recursively because one case leaves a folder in the installer's place.
        installer.file.deleteRecursively();
    }

    // Larger than one read, so the digest is streamed over several.
    auto big = writeInstaller (juce::String::repeatedString ("0123456789abcdef", 10000));
    // 16 characters repeated 10000 times make 160000 bytes.
    EXPECT_TRUE (kvl::update::verifyInstaller (big.release, big.file, false).wasOk());
}

TEST (InstallerVerification, GatekeeperAssessment)
{
    kvl::test::TemporaryRoot root;
    const auto spctl = root.mac ("/usr/sbin/spctl");
    const auto log = root.folder().getChildFile ("spctl.log");
    const auto refused = message ("macOS no acepta la firma y notarización del instalador.");

    struct Case
    {
        const char* what;
        const char* stub; // nullptr: no tool at all
        juce::String expected;
    };

    // "kill -9 $$" kills the stub's own shell, so a tool that ends by a signal counts as a
    // refusal, just like a nonzero exit or an absent tool.
    const Case cases[] = {
        { "accepted", "exit 0", "ok" },
        { "refused", "exit 3", refused },
        { "killed", "kill -9 $$", refused },
        { "missing", nullptr, refused },
    };

    for (const auto& c : cases)
    {
        spctl.deleteFile();
        log.deleteFile();

        // The stub appends each argument on its own line to the log, then runs the case's line,
        // which decides how it ends.
        if (c.stub != nullptr)
            writeStub (spctl, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> " + shellQuote (log.getFullPathName()) + "; done\n" + c.stub);

        const auto installer = writeInstaller();
        EXPECT_EQ (messageOf (kvl::update::verifyInstaller (installer.release, installer.file, true)), c.expected) << c.what;

        if (c.stub != nullptr)
        {
            // spctl must be asked to assess the file as an install, with exactly these arguments.
            EXPECT_EQ (logLines (log), juce::StringArray (juce::String ("--assess"), "--type", "install", installer.file.getFullPathName())) << c.what;
        }
    }

    // A tool that is present but may not be run.
    writeStub (spctl, "exit 0");
    ::chmod (spctl.getFullPathName().toRawUTF8(), 0644);
    // The stub still exists but has mode 0644, so it cannot be executed.
    const auto installer = writeInstaller();
    EXPECT_EQ (messageOf (kvl::update::verifyInstaller (installer.release, installer.file, true)), refused);

    // The digest is checked before the system is asked.
    log.deleteFile();
    // This stub only notes that it was asked.
    writeStub (spctl, "printf 'asked\\n' >> " + shellQuote (log.getFullPathName()));
    auto altered = writeInstaller ("installer package BYTES");
    // A digest of the right length that does not match the file.
    altered.release.sha256 = juce::String::repeatedString ("0", 64);
    EXPECT_EQ (messageOf (kvl::update::verifyInstaller (altered.release, altered.file, true)),
               message ("El SHA-256 del instalador no coincide con el manifiesto firmado."));
    // No log file means spctl never ran, so the digest failure came first.
    EXPECT_FALSE (log.exists());
}

TEST (InstallerVerification, ChildThatOverrunsItsTimeIsKilled)
{
    kvl::test::TemporaryRoot root;
    const auto tool = root.folder().getChildFile ("slow");
    const auto pidFile = root.folder().getChildFile ("pid");
    // exec replaces the shell with sleep, so the recorded pid belongs to the sleeping process
    // itself.
    writeStub (tool, "echo $$ > " + shellQuote (pidFile.getFullPathName()) + "\nexec /bin/sleep 30");

    // The 300 given as the limit is far shorter than the 30 s sleep, so the run must fail.
    EXPECT_FALSE (kvl::update::detail::runToSuccess (tool, {}, 300));

    const auto pid = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    // Signal 0 only probes for the process. It fails once the child is gone, while an unreaped
    // zombie would still answer.
    EXPECT_NE (::kill (pid, 0), 0) << "the child was killed and reaped";
}

class HandOff : public ::testing::Test
{
protected:
    // Every HandOff test depends on the prepared environment, so a failed preparation stops the
    // test here.
    void SetUp() override { ASSERT_TRUE (mac.prepared.wasOk()); }

    /** A signed application package of version 0.2.6 in the update folder,
        whose executable records that it ran. */
    Installer writeAppInstaller (const juce::String& packageSeed) const
    {
        // The packaged executable writes KVL_PLATFORM_ROOT to marker, showing both that it ran and
        // in which root. packageSeed picks the package signing key, while the code is always
        // signed with mac.codeKey.
        const auto built = mac.appPackage ("KVL-0.2.6.pkg",
                                           "0.2.6",
                                           "printf '%s' \"$KVL_PLATFORM_ROOT\" > '" + marker.getFullPathName() + "'",
                                           packageSeed,
                                           mac.codeKey.seedHex);

        const auto file = updateFolderFile ("0.2.6");
        EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (built.moveFileTo (file));
        // The release is signed from the package as moved into the update folder.
        return signedInstaller ("0.2.6");
    }

    juce::Array<juce::File> privateFolders() const
    {
        const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        const auto caches = kvl::platform::userLibrary().getChildFile ("Caches").getChildFile (executable.getFileNameWithoutExtension());
        return caches.findChildFiles (juce::File::findDirectories, false, "kvl-center-update-*");
    }

    kvl::test::PreparedMac mac;
    juce::File marker = mac.work().getChildFile ("relaunched");
};

TEST_F (HandOff, InstallsTheVerifiedUpdateAndRelaunchesIt)
{
    const auto installer = writeAppInstaller (mac.packageKey.seedHex);

    // Returns once the installer is handed off; the install and relaunch are then awaited through
    // marker below.
    ASSERT_EQ (messageOf (kvl::update::launchAuthorizedInstaller (installer.release, installer.file)), "ok");

    // The script waits two seconds between its passes.
    ASSERT_TRUE (waitUntil ([&]
                            { return marker.loadFileAsString() == mac.root.folder().getFullPathName(); },
                            30000))
        << mac.installLog().joinIntoString ("\n");

    // The marker matching the test root shows the relaunched app ran in that root, and the install
    // log confirms the package installed.
    EXPECT_TRUE (mac.installLog().joinIntoString ("\n").contains ("The install was successful."));
    EXPECT_EQ (kvl::test::runTool ({ mac.tool ("/usr/libexec/PlistBuddy"), "-c", "Print :CFBundleShortVersionString", mac.installedApp().getFullPathName() + "/Contents/Info.plist" }).out,
               "0.2.6\n");

    const auto folders = privateFolders();
    ASSERT_EQ (folders.size(), 1);
    const auto name = folders[0].getFileName();
    // The folder name is the prefix followed by 32 lowercase hexadecimal characters.
    EXPECT_TRUE (name.fromFirstOccurrenceOf ("kvl-center-update-", false, false).containsOnly ("0123456789abcdef")) << name;
    EXPECT_EQ (name.length(), juce::String ("kvl-center-update-").length() + 32) << name;
    // The private folder and its resume.sh are readable, writable and executable by the owner
    // only.
    EXPECT_EQ (permissionsOf (folders[0]), 0700);

    const auto script = folders[0].getChildFile ("resume.sh");
    EXPECT_EQ (permissionsOf (script), 0700);
    EXPECT_TRUE (script.loadFileAsString().startsWith ("#!/bin/sh\n"));
}

TEST_F (HandOff, RefusedInstallerStartsNothing)
{
    // Size and digest match the release, so only the stranger's signature makes macOS refuse it.
    const auto untrusted = writeAppInstaller (mac.strangerKey.seedHex);
    EXPECT_EQ (messageOf (kvl::update::launchAuthorizedInstaller (untrusted.release, untrusted.file)),
               message ("macOS no acepta la firma y notarización del instalador."));

    auto altered = writeAppInstaller (mac.packageKey.seedHex);
    // The digest mismatch is reported before any assessment or launch.
    altered.release.sha256 = juce::String::repeatedString ("0", 64);
    EXPECT_EQ (messageOf (kvl::update::launchAuthorizedInstaller (altered.release, altered.file)),
               message ("El SHA-256 del instalador no coincide con el manifiesto firmado."));

    // A refused installer leaves no private folder, no install log entry and no installed app.
    EXPECT_TRUE (privateFolders().isEmpty());
    EXPECT_TRUE (mac.installLog().isEmpty());
    EXPECT_FALSE (mac.installedApp().exists());
}

TEST_F (HandOff, UnwritableCacheFolderIsReported)
{
    // A file where the cache folder of this program would go.
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    kvl::platform::userLibrary().getChildFile ("Caches").createDirectory();
    // A regular file stands where the program's cache folder would be created.
    kvl::platform::userLibrary().getChildFile ("Caches").getChildFile (executable.getFileNameWithoutExtension()).replaceWithText ("x");

    const auto installer = writeAppInstaller (mac.packageKey.seedHex);
    EXPECT_EQ (messageOf (kvl::update::launchAuthorizedInstaller (installer.release, installer.file)),
               message ("No se pudo crear el auxiliar privado de actualización."));
    // Nothing reached the installer.
    EXPECT_TRUE (mac.installLog().isEmpty());
}
} // namespace
