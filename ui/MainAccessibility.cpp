/*
 * Gives screen readers and keyboard users the view's own texts: the name of the shown section, the
 * view's accessible title and description, and the titles, help texts and radio state of the
 * sidebar and sign-in controls. describeControls runs from updateVisibility, so these texts follow
 * each change of section, language, sign-in mode or submit caption.
 */
#include "ui/MainComponent.h"

#include "ui/Accessibility.h"
#include "ui/MainLayout.h"

namespace kvl
{
namespace
{
    // Nonzero, since a radio group id of 0 puts a button in no group.
    constexpr int sectionTabs = 1;
} // namespace

juce::String MainComponent::sectionTitle() const
{
    // currentSection decides from the three flags; library is what remains when none of the others
    // applies.
    switch (currentSection (plusOpen, clubOpen, freeOpen))
    {
        case Section::plus:
            return "Club PLUS";
        case Section::club:
            return "Tavrin Club";
        case Section::free:
            return t ("Gratis y demos", "Free and demos");
        case Section::library:
            break;
    }

    return t ("Mi biblioteca", "My library");
}

// Read as a group titled with the section's name and described by the account's email when signed
// in, otherwise by a tagline.
std::unique_ptr<juce::AccessibilityHandler> MainComponent::createAccessibilityHandler()
{
    // The view paints the section's title and the account under it.
    return paintedTextHandler (
        *this, juce::AccessibilityRole::group, [this]
        { return sectionTitle(); },
        [this]
        { return signedIn ? accountEmail : t ("Gestiona tus plugins", "Manage your plugins"); });
}

void MainComponent::describeControls()
{
    // The section tabs read as one choice of four, the shown section checked;
    // they look the same checked or not (the tab marker shows the section).
    const auto section = currentSection (plusOpen, clubOpen, freeOpen);
    const std::pair<juce::TextButton*, Section> tabs[] = {
        { &libraryTab, Section::library },
        { &freeTab, Section::free },
        { &clubTab, Section::club },
        { &plusTab, Section::plus },
    };

    for (const auto& [tab, shows] : tabs)
    {
        // dontSendNotification keeps these calls from firing the tabs' onClick handlers and
        // switching sections again.
        tab->setRadioGroupId (sectionTabs, juce::dontSendNotification);
        // Copying the off colours into the on colours makes a checked tab look like an unchecked
        // one.
        tab->setColour (juce::TextButton::buttonOnColourId, tab->findColour (juce::TextButton::buttonColourId));
        tab->setColour (juce::TextButton::textColourOnId, tab->findColour (juce::TextButton::textColourOffId));
        // Exactly one tab is checked: the one whose section equals the current one.
        tab->setToggleState (shows == section, juce::dontSendNotification);
    }

    refreshButton.setHelpText (shortcutText (juce::KeyPress ('r', juce::ModifierKeys::commandModifier, 0), spanish));
    downloadsButton.setTitle (t ("Abrir la carpeta de descargas", "Open the downloads folder"));
    websiteButton.setTitle (t ("Abrir el sitio web de Tavrin", "Open the Tavrin website"));
    languageBox.setDescription (t ("Idioma de la interfaz", "Interface language"));
    categoryBox.setDescription (t ("Categoría de los vídeos", "Video category"));
    identifierEditor.setTitle (t ("Email o usuario TAVRIN", "TAVRIN email or username"));
    // The secret field's name follows the sign-in mode: the code in code mode, else the password.
    secretEditor.setTitle (codeMode ? t ("Código de 8 cifras", "8-digit code") : t ("Contraseña TAVRIN", "TAVRIN password"));
    submitButton.setTitle (spokenCaption (submitButton.getButtonText()));
    progressBar.setTitle (t ("Progreso de la instalación", "Installation progress"));
    // The cards' viewport is named after the shown section.
    rowsViewport.setTitle (sectionTitle());
}
} // namespace kvl
