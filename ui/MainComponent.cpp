/*
 * Builds the main view and keeps its controls in step with its state flags. The constructor adds
 * the children, wires each control to a view method, styles the fields, makes the shared API
 * client and applies the language; a live view then starts a 5-second timer and the start-up job,
 * while a preview fills its entries from local data alone. showSection and refresh route by the
 * plusOpen, clubOpen and freeOpen flags. updateVisibility derives what shows, what is enabled and
 * the sign-in captions from signedIn, busy, codeMode, challengeId and installing, then lays the
 * view out again.
 */
#include "ui/MainComponent.h"

#include "ui/plus/PlayerWindow.h"

#include "install/PackageDownload.h"
#include "platform/Bilingual.h"
#include "platform/Desktop.h"
#include "service/ServiceAddress.h"
#include "ui/CardFocus.h"
#include "ui/FocusMark.h"
#include "ui/KeyShortcuts.h"
#include "ui/Palette.h"
#include "ui/ProductBox.h"
#include "ui/UiLanguage.h"
#include "ui/settings/RememberedChoices.h"
#include "ui/signin/SignInRules.h"

namespace kvl
{
MainComponent::MainComponent (bool live)
    : preview (! live)
{
    setLookAndFeel (&look);
    setSize (1160, 800);

    // spanish is true only for language id 1; t follows this flag.
    languageId = languageIdForCode (systemLanguageCode());
    spanish = languageId == 1;
    logo = sidebarLogo();

    addControls();
    connectSections();
    connectHeader();
    connectSignIn();
    connectSettings();
    connectKeyboard();
    styleControls();

    client = std::make_shared<ApiClient> (accountServiceBaseUrl());

    applyLanguage();

    if (live)
    {
        // Every 5000 ms timerCallback runs; a preview never starts the timer or any job.
        startTimer (5000);
        startUpJob();
    }
    else
    {
        // An empty var means no account library, so the entries are the catalog and installations
        // alone.
        entries = collect (juce::var());
        setStatus (juce::String::fromUTF8 ("Sin sesión"));
        updateVisibility();
        rebuildRows();
    }
}

void MainComponent::addControls()
{
    plusTab.setButtonText ("Club PLUS");

    // Each child gets a fixed component ID and starts visible; updateVisibility later hides what
    // the state does not need.
    const std::pair<juce::Component*, const char*> children[] = {
        { &libraryTab, "libraryTab" },
        { &freeTab, "freeTab" },
        { &clubTab, "clubTab" },
        { &plusTab, "plusTab" },
        { &refreshButton, "refreshButton" },
        { &downloadsButton, "downloadsButton" },
        { &logoutButton, "logoutButton" },
        { &websiteButton, "websiteButton" },
        { &languageBox, "languageBox" },
        { &submitButton, "submitButton" },
        { &modeButton, "modeButton" },
        { &identifierEditor, "identifierEditor" },
        { &secretEditor, "secretEditor" },
        { &taglineLabel, "taglineLabel" },
        { &hintLabel, "hintLabel" },
        { &statusLabel, "statusLabel" },
        { &progressBar, "progressBar" },
        { &retryButton, "retryButton" },
        { &rowsViewport, "rowsViewport" },
        { &categoryBox, "categoryBox" },
    };

    for (const auto& [child, id] : children)
    {
        child->setComponentID (id);
        addAndMakeVisible (child);
    }

    rowsContent.setComponentID ("rowsContent");
    // false: the viewport does not own rowsContent, which the destructor detaches before the
    // members go.
    rowsViewport.setViewedComponent (&rowsContent, false);
    rowsViewport.setScrollBarsShown (true, false);

    gearButton = std::make_unique<GearButton>();
    gearButton->setComponentID ("gearButton");
    addAndMakeVisible (*gearButton);

    settingsPanel = std::make_unique<SettingsPanel>();
    settingsPanel->setComponentID ("settingsPanel");
    // Added hidden.
    addChildComponent (*settingsPanel);
}

void MainComponent::connectSections()
{
    libraryTab.onClick = [this]
    { showSection (false, false, false); };
    freeTab.onClick = [this]
    { showSection (false, false, true); };
    // The Club tab keeps freeOpen as it was, then re-reads the Club section.
    clubTab.onClick = [this]
    {
        showSection (false, true, freeOpen);
        refreshClub();
    };
    plusTab.onClick = [this]
    { openPlusSection(); };
    rowsViewport.onVisibleAreaChanged = [this]
    { scheduleThumbnailScan(); };
    categoryBox.onChange = [this]
    { categoryChanged(); };
}

void MainComponent::connectHeader()
{
    refreshButton.onClick = [this]
    { refresh(); };
    logoutButton.onClick = [this]
    { logout(); };
    downloadsButton.onClick = [this]
    { revealDownloads(); };
    websiteButton.onClick = [this]
    { openInBrowser (productWebsiteUrl()); };
    retryButton.onClick = [this]
    { syncLibraryJob(); };

    for (const auto& item : languageItems())
        languageBox.addItem (juce::String::fromUTF8 (item.text), item.id);

    // dontSendNotification keeps the initial selection from running changeLanguage.
    languageBox.setSelectedId (languageId, juce::dontSendNotification);
    languageBox.onChange = [this]
    { changeLanguage(); };
}

void MainComponent::connectSignIn()
{
    submitButton.onClick = [this]
    { login(); };
    modeButton.onClick = [this]
    { switchSignInMode(); };

    // Return in either field signs in, but only while no job runs.
    for (auto* editor : { &identifierEditor, &secretEditor })
        editor->onReturnKey = [this]
        {
            if (! busy)
                login();
        };
}

void MainComponent::connectSettings()
{
    gearButton->onClick = [this]
    {
        if (settingsOpen)
            closeSettings();
        else
            openSettings();
    };
    // Escape on the gear only closes the settings; it never opens them.
    gearButton->onEscape = [this]
    {
        if (settingsOpen)
            closeSettings();
    };
    settingsPanel->onClose = [this]
    { closeSettings(); };
    settingsPanel->onCheck = [this]
    { checkForApplicationUpdate (true); };
    settingsPanel->onDownload = [this]
    { downloadApplicationUpdate(); };
    settingsPanel->onDiagnostics = [this]
    { exportDiagnostics(); };
    settingsPanel->onScale = [this] (int percent)
    { chooseScale (percent); };
}

void MainComponent::styleControls()
{
    // Single-line fields read best with their text centred in the 42-pixel height.
    identifierEditor.setJustification (juce::Justification::centredLeft);
    secretEditor.setJustification (juce::Justification::centredLeft);
    identifierEditor.setFont (juce::Font (15.0f));
    identifierEditor.setInputRestrictions (longestIdentifier);
    secretEditor.setFont (juce::Font (15.0f));
    secretEditor.setInputRestrictions (longestPassword);
    secretEditor.setPasswordCharacter ((juce::juce_wchar) 0x2022);

    taglineLabel.setFont (juce::Font (23.0f, juce::Font::bold));
    taglineLabel.setColour (juce::Label::textColourId, palette::text);
    hintLabel.setFont (juce::Font (13.0f));
    hintLabel.setColour (juce::Label::textColourId, palette::muted);
    statusLabel.setFont (juce::Font (12.0f));
    statusLabel.setColour (juce::Label::textColourId, palette::muted);
    progressBar.setColour (juce::ProgressBar::backgroundColourId, palette::field);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, palette::accent);
}

void MainComponent::revealDownloads()
{
    // The folder is created first so there is one to reveal; on failure the status line shows its
    // full path.
    const auto folder = packageDownloadDirectory();
    folder.createDirectory();
    platform::revealInFileBrowser (folder, [view = SafePointer<MainComponent> (this), folder]
                                   {
        if (auto* v = view.getComponent())
            v->setStatus (v->t ("No se pudo abrir la carpeta de descargas: ", "Could not open the downloads folder: ")
                          + folder.getFullPathName()); });
}

MainComponent::~MainComponent()
{
    // The player window goes first; removeAllJobs with -1 waits for every thumbnail and worker job
    // to end. The client is cancelled before the worker pool is waited on, so a job in the middle
    // of a request can return.
    playerWindow.reset();
    thumbnailPool.removeAllJobs (true, -1);
    stopTimer();
    client->cancel();
    jobPool.removeAllJobs (true, -1);

    // Detaches rowsContent, which the viewport does not own, before the members are destroyed; the
    // look and feel is unset before the look member goes.
    rowsViewport.setViewedComponent (nullptr, false);
    settingsPanel.reset();
    gearButton.reset();
    setLookAndFeel (nullptr);
}

juce::String MainComponent::t (const char* es, const char* en) const
{
    return platform::bilingual (spanish, es, en);
}

void MainComponent::openInBrowser (const juce::String& url)
{
    platform::openAddress (url, [view = SafePointer<MainComponent> (this), url]
                           {
        if (auto* v = view.getComponent())
            v->setStatus (v->t ("No se pudo abrir en el navegador: ", "Could not open in a web browser: ") + url); });
}

void MainComponent::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

// The flags are set before rebuildRows, which reads them to choose the cards.
void MainComponent::showSection (bool plus, bool club, bool free)
{
    plusOpen = plus;
    clubOpen = club;
    freeOpen = free;
    rebuildRows();
    // The category filter belongs to the PLUS section only.
    updateVisibility();
}

// PLUS wins over Club; the library and the free section both re-sync the library.
void MainComponent::refresh()
{
    if (plusOpen)
        refreshPlus();
    else if (clubOpen)
        refreshClub();
    else
        syncLibraryJob();
}

void MainComponent::updateVisibility()
{
    const bool signedOut = ! signedIn;
    // codeEntry: code mode with a challenge pending, so a code has been sent and the secret field
    // now takes it.
    const bool codeEntry = codeMode && challengeId.isNotEmpty();

    taglineLabel.setVisible (signedOut);
    hintLabel.setVisible (signedOut);
    identifierEditor.setVisible (signedOut && ! codeEntry);
    // The secret field shows in password mode or during code entry; in code mode before the code
    // is sent only the identifier shows.
    secretEditor.setVisible (signedOut && (! codeMode || codeEntry));
    submitButton.setVisible (signedOut);
    modeButton.setVisible (signedOut);

    // The four sign-in controls are disabled while a job runs, so a second sign-in cannot start.
    for (auto* control : std::initializer_list<juce::Component*> { &submitButton, &modeButton, &identifierEditor, &secretEditor })
        control->setEnabled (! busy);

    if (! codeMode)
    {
        submitButton.setButtonText (t ("INICIAR SESIÓN", "SIGN IN"));
        modeButton.setButtonText (t ("Acceso por código", "Use email code"));
        secretEditor.setTextToShowWhenEmpty (t ("Contraseña TAVRIN", "TAVRIN password"), palette::muted);
        secretEditor.setPasswordCharacter ((juce::juce_wchar) 0x2022);
        secretEditor.setInputRestrictions (longestPassword);
    }
    else
    {
        submitButton.setButtonText (codeEntry ? t ("VERIFICAR Y ACCEDER", "VERIFY AND SIGN IN") : t ("ENVIAR CÓDIGO", "SEND CODE"));
        modeButton.setButtonText (codeEntry ? t ("Cambiar email", "Change email") : t ("Usar contraseña", "Use password"));
        secretEditor.setTextToShowWhenEmpty (t ("Código de 8 cifras", "8-digit code"), palette::muted);
        // Character 0 turns masking off so the typed digits show; input is limited to
        // signInCodeLength digits.
        secretEditor.setPasswordCharacter (0);
        secretEditor.setInputRestrictions (signInCodeLength, "0123456789");
    }

    // The category filter shows only in PLUS, signed in, and once it has categories.
    categoryBox.setVisible (plusOpen && signedIn && categoryBox.getNumItems() > 0);
    refreshButton.setEnabled (! busy);
    downloadsButton.setEnabled (! busy);

    if (settingsPanel != nullptr)
        settingsPanel->diagnosticsButton.setEnabled (! busy);

    progressBar.setVisible (installing);
    logoutButton.setVisible (signedIn);
    logoutButton.setEnabled (! busy);
    showOfflineControls();
    describeControls();

    // Controls may have appeared or gone, so the layout and painting are redone.
    resized();
    repaint();
}
} // namespace kvl
