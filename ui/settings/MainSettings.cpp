#include "ui/MainComponent.h"

#include "service/OfflineLibrary.h"
#include "ui/Palette.h"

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
    languageId = selected != 0 ? selected : 2;
    spanish = languageId == 1;
    setStatus (isOffline() ? offlineLibraryText (keptLibraryFrom, spanish)
               : signedIn  ? t ("Biblioteca sincronizada.", "Library synchronized.")
                           : t ("Inicia sesión para gestionar tus productos.", "Sign in to manage your products."));
    applyLanguage();
}

void MainComponent::applyLanguage()
{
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

    syncSettingsPanel();
    updateVisibility();
    rebuildRows();
    resized();
    repaint();
}

void MainComponent::openSettings()
{
    settingsOpen = true;
    settingsPanel->noticeText = settingsUpdateNotice();
    syncSettingsPanel();
    settingsPanel->setVisible (true);
    settingsPanel->toFront (false);
    gearButton->toFront (false);

    if (settingsPanel->isShowing())
        settingsPanel->grabKeyboardFocus();

    repaint();
}

void MainComponent::closeSettings()
{
    // The keyboard goes back to the gear rather than to nowhere.
    const bool hadFocus = settingsPanel->hasKeyboardFocus (true);

    settingsOpen = false;
    settingsPanel->noticeText.clear();
    settingsPanel->setVisible (false);

    if (hadFocus && gearButton->isShowing())
        gearButton->grabKeyboardFocus();

    repaint();
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Escape closes the overlay wherever the keyboard focus is.
    if (! settingsOpen || key != juce::KeyPress::escapeKey)
        return false;

    closeSettings();
    return true;
}

std::unique_ptr<juce::ComponentTraverser> MainComponent::createKeyboardFocusTraverser()
{
    if (settingsOpen)
        return std::make_unique<OverlayFocusTraverser> (*settingsPanel, *gearButton);

    return juce::Component::createKeyboardFocusTraverser();
}

void MainComponent::syncSettingsPanel()
{
    if (settingsPanel == nullptr || gearButton == nullptr)
        return;

    auto& panel = *settingsPanel;
    panel.spanish = spanish;
    panel.appName = settingsName();
    panel.appVersion = settingsVersion();
    panel.systemName = settingsSystem();
    panel.noticeText = settingsUpdateNotice();

    panel.checkButton.setButtonText (t ("Buscar actualizaciones", "Check for updates"));
    panel.checkButton.setEnabled (! checkingForUpdate && ! downloadingUpdate);
    panel.downloadButton.setButtonText (t ("DESCARGAR E INSTALAR", "DOWNLOAD AND INSTALL"));
    panel.downloadButton.setVisible (availableUpdate.has_value() && ! downloadingUpdate);
    panel.downloadButton.setEnabled (! checkingForUpdate && ! downloadingUpdate);
    panel.updateProgressBar.setVisible (downloadingUpdate);
    panel.closeButton.setButtonText (t ("Cerrar", "Close"));
    panel.diagnosticsButton.setButtonText (t ("Exportar diagnóstico…", "Export diagnostics…"));

    gearButton->setTitle (t ("Ajustes", "Settings"));
    panel.repaint();
}

juce::String MainComponent::settingsName() const
{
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
    return "macOS";
}

juce::String MainComponent::settingsUpdateNotice() const
{
    if (updateStatus.isNotEmpty())
        return updateStatus;

    return t ("Pulsa Buscar actualizaciones para consultar la versión oficial.", "Use Check for updates to check the official version.");
}
} // namespace kvl
