/*
 * Drives the program's update flow through the settings panel of a live main view, against an
 * UpdateChannel served in this process. The fixture skips when the build cannot serve its own
 * channel, starts the channel and points SSL_CERT_FILE at its authority. Tests publish releases,
 * shape or hold answers, open a view in a chosen language, press the panel's buttons and wait on
 * the notice text and button states. They cover the check at start-up, manual and failed checks,
 * downloads with progress and a hash mismatch, a full install with relaunch, and closing the view
 * mid-job.
 */
#include "platform/Locations.h"
#include "tests/macstandins/MacFixture.h"
#include "tests/ui/ViewFixture.h"
#include "tests/updateui/UpdateChannel.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/UpdateProgress.h"

#include <optional>

using kvl::test::pumpUntil;
using kvl::test::utf8;

namespace
{
// Locale names for the view's surroundings; the expected texts default to the Spanish ones.
const char* const spanish = "es_ES.UTF-8";
const char* const english = "en_US.UTF-8";

juce::MemoryBlock randomBytes (size_t size)
{
    juce::MemoryBlock bytes (size);
    // A fixed seed of 11 gives the same installer bytes in every test and run.
    juce::Random (11).fillBitsRandomly (bytes.getData(), bytes.getSize());
    return bytes;
}

// Where downloaded installers are saved; tests check it stays empty after a failed or stopped
// download.
juce::File updateFolder() { return kvl::platform::userLibrary().getChildFile ("KVL Software Center/Updates"); }

/** A live main view (start-up job, automatic update check) in a temporary
    root, with the update channel of the build settings served in the
    process and trusted. The account service address is empty, so the
    start-up job sends nothing. */
class UpdateFromSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Checked before the channel is built, so a build that cannot serve its channel is skipped
        // rather than failed.
        const auto reason = kvl::test::updateui::channelUnavailableReason();

        if (reason.isNotEmpty())
            GTEST_SKIP() << reason;

        channel.emplace();
        // Stops SetUp when the server is not listening, e.g. when another process holds the port.
        ASSERT_TRUE (channel->failure().isEmpty()) << channel->failure();
        // Set only once the channel exists, and kept for the fixture's lifetime.
        trust.emplace ("SSL_CERT_FILE", channel->authority().getFullPathName().toRawUTF8());
    }

    void TearDown() override
    {
        // The view goes first, then the Mac fixture and the surroundings it ran in; trust and
        // channel are destroyed later with the members, in reverse order of declaration.
        view.reset();
        mac.reset();
        surroundings.reset();
    }

    void surround (const char* language = spanish)
    {
        // The old view is destroyed before the surroundings it was built in are replaced.
        view.reset();
        surroundings.reset();
        surroundings.emplace (language, "");
    }

    void openView() { view = std::make_unique<kvl::MainComponent> (true); }

    void start (const char* language = spanish)
    {
        surround (language);
        openView();
    }

    kvl::SettingsPanel& panel() { return kvl::test::child<kvl::SettingsPanel> (*view, "settingsPanel"); }

    juce::String notice() { return panel().noticeText; }

    // Pumps the message loop until the notice equals text, for at most timeoutMs (15 seconds by
    // default).
    bool noticeBecomes (const juce::String& text, int timeoutMs = 15000)
    {
        return pumpUntil ([&]
                          { return notice() == text; },
                          timeoutMs);
    }

    /** Waits for the automatic check at start-up to open the settings. */
    void awaitStartUpRelease()
    {
        // On timeout the message shows the notice, i.e. where the check stopped.
        ASSERT_TRUE (pumpUntil ([this]
                                { return view->isSettingsOpen(); },
                                15000))
            << notice();
    }

    // The buttons' actions, run as a click runs them. They also reach the
    // view while a button is disabled: the view itself must ignore them then.
    void pressCheck() { panel().checkButton.onClick(); }
    void pressDownload() { panel().downloadButton.onClick(); }

    /** The update controls in a few words, e.g. "check on, download off, no progress". */
    juce::String controls()
    {
        // The download and progress parts report visibility first and enablement only when
        // visible, so a hidden download button reads "no download" whatever its enabled state.
        auto& p = panel();
        const auto onOff = [] (const juce::Component& c)
        { return juce::String (c.isEnabled() ? "on" : "off"); };

        return "check " + onOff (p.checkButton)
               + (p.downloadButton.isVisible() ? ", download " + onOff (p.downloadButton) : juce::String (", no download"))
               + (p.updateProgressBar.isVisible() ? ", progress" : ", no progress");
    }

    juce::String newVersionNotice (const juce::String& version)
    {
        return utf8 ("Nueva versión ") + version + " disponible. Descarga verificada antes de instalar.";
    }

    juce::String downloadingNotice (const juce::String& version, int percent)
    {
        return utf8 ("Descargando versión ") + version + utf8 (" · ") + juce::String (percent) + " %";
    }

    // 300000 bytes: at 1024 bytes per 50 ms piece this trickles for about 15 seconds, and halfway
    // is byte 150000.
    const juce::MemoryBlock installer = randomBytes (300000);

    // Built in SetUp or by the tests, so a skipped test constructs no server and no view.
    std::optional<kvl::test::updateui::UpdateChannel> channel;
    std::optional<kvl::test::ScopedEnvironment> trust;
    std::optional<kvl::test::ViewSurroundings> surroundings;
    std::optional<kvl::test::PreparedMac> mac;
    std::unique_ptr<kvl::MainComponent> view;
};
} // namespace

TEST_F (UpdateFromSettings, NewerReleaseAtStartUpOpensTheSettingsInTheViewsLanguage)
{
    const struct
    {
        const char* language;
        const char* found;
        const char* download;
        const char* checking;
        const char* upToDate;
    } cases[] = {
        { spanish, "Nueva versión 9.0.0 disponible. Descarga verificada antes de instalar.", "DESCARGAR E INSTALAR", "Consultando el canal oficial...", "KVL Software Center está al día." },
        { english, "New version 9.0.0 available. Download will be verified before installation.", "DOWNLOAD AND INSTALL", "Checking the official update channel...", "KVL Software Center is up to date." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.language);
        // Published before the view opens, so the start-up check finds 9.0.0 in each language.
        channel->publish ("9.0.0", installer);
        start (c.language);

        // The check runs behind the start-up job; its result opens the settings.
        EXPECT_FALSE (view->isSettingsOpen());
        awaitStartUpRelease();
        EXPECT_TRUE (panel().isVisible());
        EXPECT_EQ (notice(), utf8 (c.found));
        EXPECT_EQ (controls(), "check on, download on, no progress");
        EXPECT_EQ (panel().downloadButton.getButtonText(), c.download);

        // The running version itself is not newer: nothing is left to download.
        channel->publish ("0.2.5", installer);
        pressCheck();
        // The press sets the checking notice at once, before any answer arrives.
        EXPECT_EQ (notice(), c.checking);
        ASSERT_TRUE (noticeBecomes (utf8 (c.upToDate)));
        // After an up-to-date answer the download button is hidden.
        EXPECT_EQ (controls(), "check on, no download, no progress");
    }
}

TEST_F (UpdateFromSettings, FailedCheckAtStartUpOnlySetsTheNotice)
{
    // The messages of the check read the same in every language.
    const struct
    {
        const char* name;
        std::function<void()> publish;
        const char* message;
    } cases[] = {
        { "nothing published", [this]
          { channel->answerManifest (404); },
          "El canal oficial de actualizaciones aún no está publicado." },
        { "signed by another key", [this]
          { channel->publish ("9.0.0", installer, false); },
          "La firma Ed25519 del manifiesto no es válida." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Channel state carries over between cases: the first case keeps the manifest at 404, and
        // the second case's publish sets 200 with a foreign key.
        c.publish();
        start (english);

        ASSERT_TRUE (noticeBecomes (utf8 (c.message)));
        // A failed check leaves the settings closed; opening them by hand shows the same message.
        EXPECT_FALSE (view->isSettingsOpen());
        EXPECT_FALSE (panel().isVisible());
        EXPECT_EQ (controls(), "check on, no download, no progress");

        view->openSettings();
        EXPECT_EQ (notice(), utf8 (c.message));
    }
}

TEST_F (UpdateFromSettings, ManualCheckLocksTheButtonsAndAFailedOneKeepsTheRelease)
{
    channel->publish ("9.0.0", installer);
    start();
    awaitStartUpRelease();

    channel->publish ("9.1.0", installer);
    // 9.1.0 is published but its answer is held, so the manual check stays in progress until
    // release.
    channel->holdManifest();
    pressCheck();
    EXPECT_EQ (notice(), "Consultando el canal oficial...");
    EXPECT_EQ (controls(), "check off, download off, no progress");

    // Neither a download nor a second check starts meanwhile.
    pressDownload();
    pressCheck();
    EXPECT_EQ (notice(), "Consultando el canal oficial...");

    channel->release();
    ASSERT_TRUE (noticeBecomes (newVersionNotice ("9.1.0")));
    EXPECT_EQ (controls(), "check on, download on, no progress");
    // Two requests: the start-up check and one manual check. The presses made during the hold
    // started none.
    EXPECT_EQ (channel->manifestRequests(), 2);
    EXPECT_EQ (channel->installerRequests(), 0);

    // The next check fails while 9.1.0 remains the known release.
    channel->answerManifest (500);
    pressCheck();
    ASSERT_TRUE (noticeBecomes ("No se pudo consultar el canal oficial de actualizaciones."));
    EXPECT_EQ (controls(), "check on, download on, no progress");

    // The release found before the failure is the one downloaded.
    pressDownload();
    EXPECT_EQ (notice(), downloadingNotice ("9.1.0", 0));
    // Waits until the notice leaves the downloading text, whatever the outcome; only the saved
    // file is checked.
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! notice().startsWith (utf8 ("Descargando")); }));
    EXPECT_TRUE (updateFolder().getChildFile ("KVL-Software-Center-9.1.0.pkg").existsAsFile());
}

TEST_F (UpdateFromSettings, CheckFindingNothingNewerForgetsTheRelease)
{
    start();
    bool first = true;

    for (const auto* version : { "0.2.5", "0.2.4", "0.2.5.0", "0.0.1" })
    {
        SCOPED_TRACE (version);
        channel->publish ("9.0.0", installer);

        // Only the first round relies on the start-up check; later rounds press check to find
        // 9.0.0 again.
        if (first)
            awaitStartUpRelease();
        else
            pressCheck();

        first = false;
        ASSERT_TRUE (noticeBecomes (newVersionNotice ("9.0.0")));
        ASSERT_EQ (controls(), "check on, download on, no progress");

        channel->publish (version, installer);
        pressCheck();
        ASSERT_TRUE (noticeBecomes (utf8 ("KVL Software Center está al día.")));
        EXPECT_EQ (controls(), "check on, no download, no progress");

        // With no release known the download action does nothing.
        pressDownload();
        EXPECT_EQ (notice(), utf8 ("KVL Software Center está al día."));
    }

    // No round started a download, so the installer route was never requested.
    EXPECT_EQ (channel->installerRequests(), 0);
}

TEST_F (UpdateFromSettings, DownloadShowsProgressLocksTheCheckAndCanBeRetriedAfterAFailure)
{
    auto altered = installer;
    // Flipping one bit changes the SHA-256 while the size stays 300000, so only the hash check can
    // reject the file.
    static_cast<char*> (altered.getData())[1000] ^= 1;

    channel->publish ("9.0.0", installer);
    channel->serveInstaller (altered);
    // The first 150000 bytes arrive, then the download waits until release.
    channel->holdInstallerHalfway();
    start();
    awaitStartUpRelease();

    pressDownload();
    EXPECT_EQ (notice(), downloadingNotice ("9.0.0", 0));
    EXPECT_EQ (controls(), "check off, no download, progress");
    EXPECT_EQ (panel().updateProgress, 0.0);

    // The first half arrives; the bar and the notice show the same whole percent.
    ASSERT_TRUE (pumpUntil ([this]
                            { return notice() != downloadingNotice ("9.0.0", 0); }));
    // Takes the number between "· " and the following space, e.g. "... · 37 %" gives 37.
    const auto shown = notice().fromLastOccurrenceOf (utf8 ("· "), false, false).upToFirstOccurrenceOf (" ", false, false).getIntValue();
    EXPECT_EQ (notice(), downloadingNotice ("9.0.0", shown));
    EXPECT_GE (shown, 1);
    // At most 50, since at most half the bytes can arrive before release.
    EXPECT_LE (shown, 50);
    // The bar's fraction and the notice must convert to the same whole percent.
    EXPECT_EQ (kvl::updatePercent (panel().updateProgress), shown);

    // Neither a check nor a second download starts meanwhile.
    pressCheck();
    pressDownload();
    EXPECT_EQ (notice(), downloadingNotice ("9.0.0", shown));
    EXPECT_EQ (controls(), "check off, no download, progress");

    channel->release();
    ASSERT_TRUE (noticeBecomes (utf8 ("El SHA-256 del instalador no coincide con el manifiesto firmado.")));
    EXPECT_EQ (controls(), "check on, download on, no progress");
    // One manifest request: only the start-up check ran, and the presses during the download
    // started nothing.
    EXPECT_EQ (channel->manifestRequests(), 1);
    EXPECT_EQ (channel->installerRequests(), 1);
    // The installer that failed its hash check leaves nothing behind in the update folder.
    EXPECT_EQ (updateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // The retry fetches the same release again, now as signed. It is verified
    // and reaches the hand-off, which this root has no system assessment for.
    channel->serveInstaller (installer);
    pressDownload();
    EXPECT_EQ (notice(), downloadingNotice ("9.0.0", 0));
    EXPECT_EQ (panel().updateProgress, 0.0);
    ASSERT_TRUE (noticeBecomes (utf8 ("macOS no acepta la firma y notarización del instalador.")));
    EXPECT_EQ (controls(), "check on, download on, no progress");
    // The second installer request is the retry.
    EXPECT_EQ (channel->installerRequests(), 2);

    juce::MemoryBlock saved;
    ASSERT_TRUE (updateFolder().getChildFile ("KVL-Software-Center-9.0.0.pkg").loadFileAsData (saved));
    // The file kept after verification holds exactly the published bytes.
    EXPECT_EQ (saved, installer);
}

TEST_F (UpdateFromSettings, VerifiedDownloadIsHandedToTheInstallerWhichRelaunchesTheNewVersion)
{
    // The surroundings and the Mac fixture come first, and the view opens only after the package
    // is published, so the start-up check finds it.
    surround();
    mac.emplace();
    ASSERT_TRUE (mac->prepared.wasOk()) << mac->prepared.getErrorMessage();

    const auto relaunched = mac->work().getChildFile ("relaunched");
    // The third argument is the shell command that writes the marker file the wait below looks
    // for.
    const auto package = mac->appPackage ("KVL-Software-Center-9.0.0.pkg",
                                          "9.0.0",
                                          "printf relaunched > '" + relaunched.getFullPathName() + "'",
                                          mac->packageKey.seedHex,
                                          mac->codeKey.seedHex);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (package.loadFileAsData (bytes));
    channel->publish ("9.0.0", bytes);

    openView();
    awaitStartUpRelease();
    pressDownload();
    // The timeout is raised to 30 seconds for verification and the hand-off.
    ASSERT_TRUE (noticeBecomes (utf8 ("Instalador verificado. Autoriza la instalación para completar y reiniciar."), 30000))
        << notice();

    // The script outlives the request to quit: it installs through the
    // Installer and opens the new version once it is in place.
    ASSERT_TRUE (kvl::test::waitUntil ([&]
                                       { return relaunched.existsAsFile(); },
                                       30000))
        << mac->installLog().joinIntoString ("\n");
    EXPECT_TRUE (mac->installLog().joinIntoString ("\n").contains ("The install was successful."));
    // Reads the installed app's short version string through the fixture's PlistBuddy and expects
    // exactly "9.0.0" plus a newline.
    EXPECT_EQ (kvl::test::runTool ({ mac->tool ("/usr/libexec/PlistBuddy"), "-c", "Print :CFBundleShortVersionString", mac->installedApp().getFullPathName() + "/Contents/Info.plist" }).out,
               "9.0.0\n");
}

TEST_F (UpdateFromSettings, ClosingTheProgramStopsACheckOrADownloadInProgress)
{
    // The view waits for its jobs when it goes; none of these may hold it
    // for long. A held answer stays held for 20 seconds.
    const struct
    {
        const char* name;
        std::function<void()> serve;
        bool download;
    } cases[] = {
        { "check held before its answer", [this]
          { channel->holdManifest(); },
          false },
        { "download held halfway", [this]
          { channel->holdInstallerHalfway(); },
          true },
        { "download trickling for about 15 seconds", [this]
          { channel->trickleInstaller (1024, 50); },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken before each case so the check-only case can see its own request reach the server.
        const auto checksBefore = channel->manifestRequests();
        channel->publish ("9.0.0", installer);
        c.serve();
        start();

        if (c.download)
        {
            awaitStartUpRelease();
            pressDownload();
            ASSERT_TRUE (pumpUntil ([this]
                                    { return notice() != downloadingNotice ("9.0.0", 0); }));
        }
        else
        {
            // The check counts as in progress once the server has received its request.
            ASSERT_TRUE (pumpUntil ([&]
                                    { return channel->manifestRequests() > checksBefore; }));
        }

        const auto closingStarted = juce::Time::getMillisecondCounterHiRes();
        // Destroying the view closes the program; this must take under 5 seconds, although a held
        // answer could last 20.
        view.reset();
        const auto closingTook = juce::Time::getMillisecondCounterHiRes() - closingStarted;

        EXPECT_LT (closingTook, 5000.0) << "the view waited for its update job";
        // A check or download stopped midway leaves no file in the update folder.
        EXPECT_EQ (updateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // Frees any handler still held before the next case, since the channel keeps serving
        // across cases.
        channel->release();
    }
}
