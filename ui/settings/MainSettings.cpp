/*
 * Handles MainComponent's language, settings overlay and interface scale. changeLanguage and
 * rememberChoicesIn set languageId and spanish; applyLanguage then relabels the controls, resyncs
 * the settings panel and rebuilds the layout. openSettings and closeSettings show and hide the
 * overlay and keep track of keyboard focus. chooseScale records an accepted scale, stores it and
 * reports it through onScaleChosen. Choices persist through the shared RememberedChoices store
 * when one is attached.
 */
#include "ui/MainComponent.h"

#include "service/OfflineLibrary.h"
#include "ui/Accessibility.h"
#include "ui/Palette.h"
#include "ui/settings/RememberedChoices.h"
#include "ui/settings/ScaleChoice.h"

namespace kvl
{
namespace
{
    constexpr const char* applicationName = "KVL Software Center";
    constexpr const char* applicationVersion = "0.2.5";
} // namespace

void MainComponent::changeLanguage()
{
    const int selected = languageBox.getSelectedId();
    // An empty selection (id 0) falls back to 2, English; only id 1 counts as Spanish.
    languageId = selected != 0 ? selected : 2;
    spanish = languageId == 1;

    if (choices != nullptr)
        choices->rememberLanguage (languageId);

    // The status follows a priority order: the offline library text first, then the synchronized
    // message when signed in, else the sign-in prompt, all in the new language.
    setStatus (isOffline() ? offlineLibraryText (keptLibraryFrom, spanish)
               : signedIn  ? t ("Biblioteca sincronizada.", "Library synchronized.")
                           : t ("Inicia sesión para gestionar tus productos.", "Sign in to manage your products."));
    applyLanguage();
}

void MainComponent::applyLanguage()
{
    // The Club tab keeps the same caption in every language.
    clubTab.setButtonText ("Tavrin Club");
    libraryTab.setButtonText (t ("Mi biblioteca", "My library"));
    freeTab.setButtonText (t ("Gratis y demos", "Free and demos"));
    refreshButton.setButtonText (t ("Actualizar", "Refresh"));
    downloadsButton.setButtonText (t ("ABRIR DESCARGAS", "OPEN DOWNLOADS"));
    logoutButton.setButtonText (t ("Cerrar sesión", "Sign out"));
    websiteButton.setButtonText (t ("SITIO WEB", "WEBSITE"));
    taglineLabel.setText (t ("Tu software. En un solo lugar.", "Your software. In one place."), juce::dontSendNotification);
    hintLabel.setText (t ("Accede con tu cuenta TAVRIN. La contraseña no se guarda en este equipo.",
                          "Sign in with your TAVRIN account. Your password is never stored on this computer."),
                       juce::dontSendNotification);
    identifierEditor.setTextToShowWhenEmpty (t ("Email o usuario TAVRIN", "TAVRIN email or username"), palette::muted);

    // The settings panel is synced before the rebuild, so its texts follow the language too.
    syncSettingsPanel();
    updateVisibility();
    rebuildRows();
    resized();
    repaint();
}

void MainComponent::openSettings()
{
    // Closing gives the keyboard back where it was.
    if (auto* focused = getCurrentlyFocusedComponent(); isParentOf (focused))
        focusBeforeSettings = focused;

    settingsOpen = true;
    settingsPanel->noticeText = settingsUpdateNotice();
    syncSettingsPanel();
    settingsPanel->setVisible (true);
    // The gear is raised after the panel, so it stays above the overlay.
    settingsPanel->toFront (false);
    gearButton->toFront (false);

    // Focus is grabbed only while the panel is showing, so an off-screen view skips it.
    if (settingsPanel->isShowing())
        settingsPanel->grabKeyboardFocus();

    repaint();
}

void MainComponent::closeSettings()
{
    // The keyboard goes back where it was before, or to the gear, rather
    // than to nowhere.
    const bool hadFocus = settingsPanel->hasKeyboardFocus (true) || gearButton->hasKeyboardFocus (false);

    settingsOpen = false;
    settingsPanel->noticeText.clear();
    settingsPanel->setVisible (false);

    // The remembered component must still be showing and enabled; otherwise the gear takes focus.
    // When neither the panel nor the gear had focus, focus stays where it is.
    if (auto* before = focusBeforeSettings.getComponent(); hadFocus && before != nullptr && before->isShowing() && before->isEnabled())
        before->grabKeyboardFocus();
    else if (hadFocus && gearButton->isShowing())
        gearButton->grabKeyboardFocus();

    // Cleared so a later close cannot send focus to a stale target.
    focusBeforeSettings = nullptr;

    repaint();
}

void MainComponent::syncSettingsPanel()
{
    // applyLanguage calls this too, so it must tolerate a missing panel or gear and then does
    // nothing.
    if (settingsPanel == nullptr || gearButton == nullptr)
        return;

    auto& panel = *settingsPanel;
    panel.spanish = spanish;
    panel.appName = settingsName();
    panel.appVersion = settingsVersion();
    panel.systemName = settingsSystem();
    panel.noticeText = settingsUpdateNotice();

    panel.checkButton.setButtonText (t ("Buscar actualizaciones", "Check for updates"));
    // Check and download are disabled while either runs. Download is shown only when an update is
    // known and no download is running.
    panel.checkButton.setEnabled (! checkingForUpdate && ! downloadingUpdate);
    panel.downloadButton.setButtonText (t ("DESCARGAR E INSTALAR", "DOWNLOAD AND INSTALL"));
    panel.downloadButton.setVisible (availableUpdate.has_value() && ! downloadingUpdate);
    panel.downloadButton.setEnabled (! checkingForUpdate && ! downloadingUpdate);
    panel.updateProgressBar.setVisible (downloadingUpdate);
    panel.closeButton.setButtonText (t ("Cerrar", "Close"));
    panel.diagnosticsButton.setButtonText (t ("Exportar diagnóstico…", "Export diagnostics…"));
    panel.scaleBox.setSelectedId (scalePercent, juce::dontSendNotification);
    panel.scaleBox.setDescription (t ("Escala de la interfaz", "Interface scale"));
    panel.updateProgressBar.setTitle (t ("Descarga de la actualización", "Update download"));

    gearButton->setTitle (t ("Ajustes", "Settings"));
    gearButton->setHelpText (shortcutText (juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0), spanish));
    panel.repaint();
}

juce::String MainComponent::settingsName() const
{
    // The running application's name is used when there is one; with no instance or an empty name
    // the built-in constant applies, as in settingsVersion.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        if (const auto name = app->getApplicationName(); name.isNotEmpty())
            return name;

    return applicationName;
}

juce::String MainComponent::settingsVersion() const
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        if (const auto version = app->getApplicationVersion(); version.isNotEmpty())
            return version;

    return applicationVersion;
}

juce::String MainComponent::settingsSystem() const
{
    // Always "macOS", whatever system the program runs on.
    return "macOS";
}

juce::String MainComponent::settingsUpdateNotice() const
{
    // The last update status, when there is one, replaces the prompt to check.
    if (updateStatus.isNotEmpty())
        return updateStatus;

    return t ("Pulsa Buscar actualizaciones para consultar la versión oficial.", "Use Check for updates to check the official version.");
}

void MainComponent::rememberChoicesIn (std::shared_ptr<RememberedChoices> store)
{
    choices = std::move (store);

    // A remembered language is applied only when it differs from the current one. A null store or
    // no remembered language only stores the pointer.
    if (const auto remembered = choices != nullptr ? choices->languageId() : std::nullopt; remembered && *remembered != languageId)
    {
        languageId = *remembered;
        spanish = languageId == 1;
        languageBox.setSelectedId (languageId, juce::dontSendNotification);
        applyLanguage();
    }
}

void MainComponent::showScale (int percent)
{
    // Shows a scale without storing or reporting it, unlike chooseScale.
    scalePercent = percent;
    syncSettingsPanel();
}

void MainComponent::chooseScale (int percent)
{
    // A repeat of the current scale, or any percent not in scaleSteps, does nothing; for example
    // 175 returns here.
    if (percent == scalePercent || ! isScaleStep (percent))
        return;

    scalePercent = percent;

    if (choices != nullptr)
        choices->rememberScale (percent);

    if (onScaleChosen)
        onScaleChosen (percent);
}
} // namespace kvl
