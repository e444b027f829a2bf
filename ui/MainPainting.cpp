/*
 * Places the main view's controls and paints its fixed surfaces from one mainLayout call per pass,
 * so control bounds and painted areas come from the same numbers. resized sets the bounds, raises
 * the settings overlay when it is open and then stacks the cards; paint draws the background,
 * sidebar, logo, titles, tab marker and, while signed out, the sign-in card.
 */
#include "ui/MainComponent.h"

#include "ui/CardPanel.h"
#include "ui/MainLayout.h"
#include "ui/Palette.h"
#include "ui/TextLabel.h"

namespace kvl
{
void MainComponent::resized()
{
    const auto l = mainLayout (getWidth(), getHeight(), signedIn, codeMode, currentSection (plusOpen, clubOpen, freeOpen));

    libraryTab.setBounds (l.libraryTab);
    freeTab.setBounds (l.freeTab);
    clubTab.setBounds (l.clubTab);
    plusTab.setBounds (l.plusTab);
    downloadsButton.setBounds (l.downloadsButton);
    logoutButton.setBounds (l.logoutButton);
    languageBox.setBounds (l.languageBox);
    websiteButton.setBounds (l.websiteButton);
    refreshButton.setBounds (l.refreshButton);
    categoryBox.setBounds (l.categoryBox);
    taglineLabel.setBounds (l.taglineLabel);
    hintLabel.setBounds (l.hintLabel);
    identifierEditor.setBounds (l.identifierEditor);
    secretEditor.setBounds (l.secretEditor);
    submitButton.setBounds (l.submitButton);
    modeButton.setBounds (l.modeButton);
    rowsViewport.setBounds (l.rowsViewport);
    layOutStatusLine (l.statusLabel);
    progressBar.setBounds (l.progressBar);

    // The gear button, settings panel and dialog are pointers that may be null, so each is checked
    // before use.
    if (gearButton != nullptr)
        gearButton->setBounds (l.gearButton);

    if (settingsPanel != nullptr)
    {
        // The settings panel always covers the whole view. It is raised only while open, and the
        // gear is raised after it so that it stays above the overlay.
        settingsPanel->setBounds (getLocalBounds());

        if (settingsOpen)
        {
            settingsPanel->toFront (false);

            if (gearButton != nullptr)
                gearButton->toFront (false);
        }
    }

    if (dialog != nullptr)
        dialog->setBounds (getLocalBounds());

    // Runs last, because the card widths come from the viewport bounds set above.
    layOutCards();
}

void MainComponent::layOutCards()
{
    std::vector<int> heights;

    for (const auto& card : cards)
        heights.push_back ((int) card->getProperties().getWithDefault ("rowHeight", 140));

    const auto stack = stackCards (heights, rowsViewport.getWidth(), rowsViewport.getHeight());

    // stackCards returns one rectangle per height in the same order, so the indices match.
    for (size_t i = 0; i < cards.size(); ++i)
        cards[i]->setBounds (stack.cards[i]);

    rowsContent.setSize (stack.content.getWidth(), stack.content.getHeight());
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto section = currentSection (plusOpen, clubOpen, freeOpen);
    const auto l = mainLayout (getWidth(), getHeight(), signedIn, codeMode, section);

    g.fillAll (palette::bg);
    g.setColour (palette::field);
    g.fillRect (l.sidebar);
    g.setColour (palette::border);
    // The border line sits at x 228, the first column past the 228-wide sidebar fill.
    g.drawVerticalLine (l.sidebarEdgeX, 0.0f, (float) getHeight());
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // If the logo image is not valid, it is simply not drawn.
    if (logo.isValid())
        g.drawImageWithin (logo, l.logo.getX(), l.logo.getY(), l.logo.getWidth(), l.logo.getHeight(), juce::RectanglePlacement::centred);

    label (g, "SOFTWARE CENTER", l.productLine, 11.0f, palette::accent, true);

    label (g, sectionTitle(), l.sectionTitle, 30.0f, palette::text, true);
    // Signed in, the subtitle is the account email, which applySessionState clears on sign-out.
    label (g, signedIn ? accountEmail : t ("Gestiona tus plugins", "Manage your plugins"), l.subtitle, 13.0f, palette::muted, false);

    g.setColour (palette::accent.withAlpha (0.8f));
    g.fillRoundedRectangle (l.tabMarker.toFloat(), 1.5f);

    if (! signedIn)
        paintCardPanel (g, l.signInCard.toFloat());
}
} // namespace kvl
