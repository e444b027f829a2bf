#pragma once

#include "service/ApiClient.h"
#include "ui/CenterLook.h"
#include "ui/PlusViewport.h"
#include "ui/StatusLine.h"
#include "ui/UiLanguage.h"
#include "ui/library/LibraryModel.h"
#include "ui/library/ProductDialog.h"
#include "ui/plus/PlusModel.h"
#include "ui/settings/SettingsPanel.h"
#include "update/AppUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kvl::plus
{
class MediaSource;
class PlayerWindow;
} // namespace kvl::plus

namespace kvl
{
struct CardModel;
struct RowContext;
class CardFocus;
class FocusMark;
class KeyHook;
class LibraryCard;
class RememberedChoices;
struct InstallFeedback;
struct UninstallOutcome;
struct UninstallScope;
struct VerifyReport;

/** The one content component of the main window: sidebar with the section
    tabs, the sign-in panel, the cards of the current section, the status
    line and the settings overlay. Everything that touches the network or
    the disk on its behalf runs as a job on its single worker thread (run),
    and the job's Result is applied back on the message thread while the
    view still exists. */
class MainComponent : public juce::Component,
                      public juce::Timer
{
public:
    using Entry = LibraryEntry;
    using PlusItem = kvl::PlusItem;

    /** What a background job hands back to the view. */
    struct Result
    {
        int status = 0;
        juce::var json;
        juce::String error;
        std::vector<Entry> entries; // empty keeps the current list
        bool signedIn = false;
        bool leaveFree = false;
        juce::String message; // status line text, wins over error
        juce::var clubState;
        bool clubLoaded = false;
        bool plusLoaded = false; // plusItems and plusMessage replace the section's
        std::vector<PlusItem> plusItems;
        juce::String plusMessage;
        juce::String playerTitle;
        std::shared_ptr<plus::MediaSource> playerSource; // set: open the player
        // Library syncs only: when the service answered, the time 0; when it
        // could not be reached, the time of the account's kept library that
        // the entries show.
        std::optional<juce::Time> keptLibrary;
        std::function<void()> afterwards; // called on the message thread once the result is applied
    };

    using Job = std::function<Result (ApiClient&)>;

    /** live: the interactive window (timer, start-up job, update check);
        otherwise an off-screen preview built from local data only. */
    explicit MainComponent (bool live);
    ~MainComponent() override;

    /** Runs job on the worker thread with the shared client. While another
        job runs it waits its turn; a waiting job with the same label is
        replaced by the newer one (the same work, with the newer inputs). */
    void run (juce::String label, Job job);

    /** Re-reads the current section. */
    void refresh();

    void updateVisibility();
    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** The Spanish or English text, following the interface language. */
    juce::String t (const char* es, const char* en) const;

    /** Catalog, account library and installations merged into entries. */
    static std::vector<Entry> collect (const juce::var& library);

    void rebuildRows();

    void applyLanguage();
    void openSettings();
    void closeSettings();
    void syncSettingsPanel();
    juce::String settingsName() const;
    juce::String settingsVersion() const;
    juce::String settingsSystem() const;
    juce::String settingsUpdateNotice() const;

    void checkForApplicationUpdate (bool manual);
    void downloadApplicationUpdate();

    void refreshClub();
    void rebuildClub();
    bool clubFresh() const;

    /** The language of the Club section: the language box's choice, all six
        languages (the rest of the view speaks Spanish or English). */
    UiLanguage clubLanguage() const;

    /** Shows the PLUS section and re-reads it (its tab, and the Club
        section's PLUS card). */
    void openPlusSection();

    void refreshPlus();
    void rebuildPlus();
    void loadPlusThumbnails();

    /** Prepares protected playback of video in a job; the player opens on success. */
    void playPlus (const plus::Video& video);

    const std::vector<PlusItem>& getPlusItems() const { return plusItems; }
    int heldThumbnails() const { return loadedThumbnails.size(); }
    int thumbnailJobsInFlight() const { return thumbnailJobs; }
    plus::PlayerWindow* getPlayerWindow() const { return playerWindow.get(); }

    /** Downloads (downloadOnly) or installs the product of entries[entryIndex]. */
    void install (int entryIndex, bool downloadOnly, bool fromClub);

    /** For an installed product: checks it against its install record in a
        job with progress, reinstalls its recorded version, or asks what to
        remove (exactly, with the companion offered) and removes it. */
    void verify (int entryIndex);
    void repair (int entryIndex);
    void uninstall (int entryIndex);

    /** Asks for a folder (the Desktop by default), then writes the
        diagnostics archive there in a job (exportDiagnosticsTo). */
    void exportDiagnostics();
    void exportDiagnosticsTo (const juce::File& folder);

    /** The entries are the account's kept library: the service could not be
        reached. */
    bool isOffline() const { return keptLibraryFrom != juce::Time(); }

    /** Checks the sign-in panel and starts the sign-in job of its mode. */
    void login();

    /** Revokes the session on the service and forgets it here. */
    void logout();

    /** Design previews, for an off-screen view only: each puts the view
        into one fixed state built from local data. The checked ones print
        one verdict line and return whether the screen shows what the data
        requires. */
    bool showUpdatePreview (bool offline, bool club);
    bool showFxPreview (bool club);
    void showSettingsPreview (bool spanish, bool check);
    void showPlusPreview (const juce::var& document);
    void showFreePreview();
    void showClubPreview();
    void showExplorePreview();

    /** From now on the interface choices (language, scale) are remembered
        in store; a language it holds replaces the system's at once. */
    void rememberChoicesIn (std::shared_ptr<RememberedChoices> store);

    /** The interface scale in percent, as the settings show it; the window
        applies it. */
    void showScale (int percent);
    int getScalePercent() const { return scalePercent; }

    /** Hears the user's choice of interface scale. */
    std::function<void (int percent)> onScaleChosen;

    bool isBusy() const { return busy; }
    bool isSignedIn() const { return signedIn; }
    bool isSettingsOpen() const { return settingsOpen; }
    bool isSpanish() const { return spanish; }
    int getLanguageId() const { return languageId; }
    const std::vector<Entry>& getEntries() const { return entries; }
    juce::String statusText() const { return statusLabel.getText(); }
    juce::String pendingChallenge() const { return challengeId; }
    juce::String getAccountEmail() const { return accountEmail; }

private:
    // The constructor's steps: the children, what each control does, their look.
    void addControls();
    void connectSections();
    void connectHeader();
    void connectSignIn();
    void connectSettings();
    void styleControls();
    void revealDownloads();

    // The keyboard and screen readers: the reading order, shortcuts, the
    // focus mark, the texts read for the view's own controls.
    void connectKeyboard();
    bool handleKey (const juce::KeyPress& key);
    void describeControls();
    juce::String sectionTitle() const;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void chooseScale (int percent);

    void showSection (bool plus, bool club, bool free);
    // Installed products and the offline library (their own files).
    void applyLibraryReach (const Result& result);
    void layOutStatusLine (juce::Rectangle<int> area);
    void showOfflineControls();
    void connectManage (LibraryCard& card, int index);
    void showVerifyReport (const VerifyReport& report, const juce::String& slug);
    void confirmUninstall (std::vector<UninstallScope> scopes);
    void removeProducts (std::vector<UninstallScope> scopes);
    void showRemaining (const juce::String& name, const UninstallOutcome& outcome);
    /** Shows a dialog over the view; confirmed (may be empty) runs after it
        has gone, with whether its option was ticked. */
    void showDialog (const ProductDialogContent& content, std::function<void (bool)> confirmed);
    void closeDialog();
    /** Progress and notices of a job, posted to the view while it exists. */
    InstallFeedback jobFeedback();
    void changeLanguage();
    void startUpJob();
    /** Shows label as the work under way, with the controls it blocks. */
    void showBusy (const juce::String& label);
    /** Runs job on the worker thread; its result comes to applyResult. */
    void submit (const juce::String& label, Job job);
    void syncLibraryJob();
    void applyResult (Result result);
    /** Starts the oldest waiting job once none runs. */
    void startWaitingJob();
    // applyResult's steps, in their order.
    void applySessionState (const Result& result);
    void applyClubState (const Result& result);
    void applySignInProgress (const Result& result, const juce::String& challenge);
    void applyEntries (Result& result);
    juce::String outcomeText (const Result& result) const;
    void showResult (const Result& result, bool challenged);
    void startFollowUps (bool wasSignedIn, const Result& result);
    void rescanInstallations();
    void applyRescan (std::vector<Entry> scanned);
    void applyUpdateCheck (const update::CheckResult& checked);
    void applyUpdateDownload (const juce::Result& outcome);
    void showUpdateProgress (const juce::String& version, double fraction, int percent);
    void setStatus (const juce::String& text);

    /** Opens an address in the browser; the status line tells when no
        browser could open it. */
    void openInBrowser (const juce::String& url);

    /** What the library cards are described from, besides their entries. */
    RowContext rowContext() const;
    /** The card of entries[index], its buttons wired to the view. */
    std::unique_ptr<juce::Component> makeLibraryCard (int index, const CardModel& model);

    /** Stacks the cards of the current section by their "rowHeight". */
    void layOutCards();
    void switchSignInMode();
    void applyPlusResult (Result& result);
    void rebuildCategoryFilter();
    void categoryChanged();
    void scheduleThumbnailScan();
    void thumbnailArrived (const juce::String& id, int generation, const juce::Image& image);
    void setThumbnail (const juce::String& id, const juce::Image& image);

    juce::TextButton plusTab;
    juce::ComboBox categoryBox;
    bool plusOpen = false, plusLoaded = false;
    bool preview = false;
    int plusGeneration = 0;
    juce::String plusMessage;
    bool thumbnailScanPending = false;
    int thumbnailJobs = 0; // queued, running or handing back
    std::vector<PlusItem> plusItems;
    juce::StringArray requestedThumbnails, loadedThumbnails;
    std::unique_ptr<plus::PlayerWindow> playerWindow;

    CenterLook look;
    juce::Image logo;
    juce::TextButton libraryTab, freeTab, clubTab;
    juce::TextButton refreshButton, downloadsButton, logoutButton, websiteButton;
    std::unique_ptr<GearButton> gearButton;
    std::unique_ptr<SettingsPanel> settingsPanel;
    bool settingsOpen = false, checkingForUpdate = false, downloadingUpdate = false;
    juce::String updateStatus;
    std::optional<update::Release> availableUpdate;
    juce::ComboBox languageBox;
    juce::TextButton submitButton, modeButton;
    juce::TextEditor identifierEditor, secretEditor;
    juce::Label taglineLabel, hintLabel;
    StatusLine statusLabel;
    double progressValue = 0.0;
    juce::ProgressBar progressBar { progressValue };
    PlusViewport rowsViewport;
    juce::Component rowsContent;
    std::vector<std::unique_ptr<juce::Component>> cards;
    std::vector<Entry> entries;
    std::shared_ptr<ApiClient> client;
    juce::ThreadPool jobPool { 1, 0, juce::Thread::Priority::normal };
    std::deque<std::pair<juce::String, Job>> waitingJobs;
    juce::ThreadPool thumbnailPool { 2, 0, juce::Thread::Priority::normal };
    juce::String challengeId;
    juce::String accountEmail;
    bool scanInProgress = false;
    bool wasForeground = false;
    juce::int64 lastAutoRefresh = 0;
    juce::var clubState;
    juce::int64 clubLoadedAt = 0;
    bool clubOpen = false;
    bool busy = false;
    bool signedIn = false;
    bool freeOpen = false;
    bool installing = false;
    bool codeMode = false;
    bool spanish = false;
    int languageId = 2;
    juce::Time keptLibraryFrom;
    juce::TextButton retryButton;
    std::unique_ptr<ProductDialog> dialog;
    std::unique_ptr<juce::FileChooser> folderChooser;

    std::shared_ptr<RememberedChoices> choices;
    int scalePercent = 100;
    juce::Component::SafePointer<juce::Component> focusBeforeSettings;
    std::unique_ptr<FocusMark> focusMark;
    std::unique_ptr<CardFocus> cardFocus;
    std::unique_ptr<KeyHook> editorKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace kvl
