/*
 * Builds one card component from a CardModel that the card keeps as its own copy. The constructor
 * copies each button's caption, state, colours and visibility from the model and gives the button
 * a fixed component ID. paint draws the panel, the box picture or a placeholder, and the text
 * lines. resized pins the buttons to the right edge. The manage button opens a popup, and its
 * choice goes to onManage.
 */
#include "ui/library/LibraryCard.h"

#include "ui/Accessibility.h"
#include "ui/CardPanel.h"
#include "ui/Palette.h"
#include "ui/ProductBox.h"
#include "ui/TextLabel.h"

namespace kvl
{
LibraryCard::LibraryCard (const CardModel& shownModel)
    : model (shownModel),
      boxImage (productBox (shownModel.boxImage))
{
    // Pairs each button with its model entry so that one loop sets all six. The order must match
    // ids below, because ids[i] is read in the same order.
    const std::pair<juce::TextButton*, const CardButton*> buttons[] = {
        { &primaryButton, &model.primary },
        { &installButton, &model.install },
        { &buyButton, &model.buy },
        { &demoButton, &model.demo },
        { &viewButton, &model.view },
        { &changesButton, &model.changes },
    };
    const char* ids[] = { "primary", "install", "buy", "demo", "view", "changes" };
    int i = 0;

    for (const auto& [button, shown] : buttons)
    {
        button->setComponentID (ids[i++]);
        button->setButtonText (shown->text);
        button->setEnabled (shown->enabled);
        button->setColour (juce::TextButton::buttonColourId, shown->colour);
        button->setColour (juce::TextButton::textColourOffId, shown->textColour);
        // addChildComponent leaves the button hidden, and the next line shows it only when the
        // model marks it visible.
        addChildComponent (*button);
        button->setVisible (shown->visible);
    }

    installButton.setTooltip (model.installTooltip);

    manageButton.setComponentID ("manage");
    manageButton.setButtonText (juce::String::fromUTF8 ("\xc2\xb7\xc2\xb7\xc2\xb7"));
    // The manage button is hidden when the model offers no items, and disabled when none of its
    // items is enabled.
    manageButton.setEnabled (anyEnabled (model.manage));
    addChildComponent (manageButton);
    manageButton.setVisible (! model.manage.empty());
    manageButton.onClick = [this]
    { showManageMenu(); };
}

void LibraryCard::showManageMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    // Each item's id is its ManageAction value, so the chosen id converts straight back. The menu
    // reports 0 when dismissed, and the callback ignores that.
    for (const auto& item : model.manage)
        menu.addItem ((int) item.action, item.text, item.enabled);

    // The rows may be rebuilt while the menu is open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&manageButton),
                        [card = SafePointer<LibraryCard> (this)] (int chosen)
                        {
                            // The SafePointer is null when the card was deleted while the menu was
                            // open; the choice is then dropped.
                            if (auto* c = card.getComponent(); c != nullptr && chosen != 0 && c->onManage)
                                c->onManage ((ManageAction) chosen);
                        });
}

void LibraryCard::resized()
{
    const int w = getWidth();
    // Every position is measured from the right edge. Buy and demo overlap the primary and install
    // column, so which buttons show depends only on the model's visibility flags.
    primaryButton.setBounds (w - 188, 38, 156, 32);
    installButton.setBounds (w - 188, 77, 96, 27);
    viewButton.setBounds (w - 188, 110, 156, 22);
    changesButton.setBounds (w - 308, 110, 112, 22);
    buyButton.setBounds (w - 188, 30, 156, 34);
    demoButton.setBounds (w - 188, 73, 156, 34);
    manageButton.setBounds (w - 72, 10, 40, 18);
}

void LibraryCard::paint (juce::Graphics& g)
{
    const int w = getWidth();
    paintCardPanel (g, rowCardPanel (w, getHeight()));

    g.setColour (juce::Colours::black.withAlpha (0.38f));
    g.fillRoundedRectangle (10.0f, 9.0f, 122.0f, 126.0f, 10.0f);

    if (boxImage.isValid())
    {
        g.setOpacity (1.0f);
        // The picture is centred in a 120 by 126 area and is only scaled down, never up.
        g.drawImageWithin (boxImage, 9, 7, 120, 126, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
    else
    {
        paintPlaceholder (g);
    }

    // The text ends 208 pixels before the right edge, clear of the button column that starts at w
    // - 188. For example, a 700-pixel card gives 347 pixels of text width.
    const int textWidth = w - 353;
    label (g, model.title, { 145, 24, textWidth, 30 }, 21.0f, palette::text, true);
    label (g, model.versionLine, { 145, 59, textWidth, 25 }, 13.0f, palette::muted, false);
    label (g, model.ownershipLine, { 145, 84, textWidth, 25 }, 12.0f, palette::muted, false);

    if (model.status.isNotEmpty())
        label (g, model.status, { 145, 108, textWidth, 20 }, 11.0f, model.statusColour, true);

    g.setColour (palette::field.withAlpha (0.94f));
    g.fillRoundedRectangle (15.0f, 108.0f, 58.0f, 18.0f, 5.0f);
    label (g, model.badge, { 20, 108, 52, 18 }, 10.0f, palette::accent, true);
}

std::unique_ptr<juce::AccessibilityHandler> LibraryCard::createAccessibilityHandler()
{
    return paintedTextHandler (*this, juce::AccessibilityRole::group);
}

void LibraryCard::paintPlaceholder (juce::Graphics& g) const
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff13212a), 9.0f, 7.0f, juce::Colour (0xff080d12), 129.0f, 133.0f, false));
    g.fillRoundedRectangle (9.0f, 7.0f, 120.0f, 126.0f, 10.0f);

    g.setColour (palette::accent.withAlpha (0.85f));
    g.fillRoundedRectangle (23.0f, 25.0f, 37.0f, 3.0f, 1.5f);

    const auto& title = model.title;
    // A title containing "FX" in any case shows "FX". Any other title shows its first two letters
    // in capitals, so "Drumforge" gives "DR".
    const auto initials = title.containsIgnoreCase ("FX") ? juce::String ("FX") : title.substring (0, 2).toUpperCase();
    label (g, initials, { 22, 50, 94, 43 }, 34.0f, palette::text, true);
    label (g, "TAVRIN", { 22, 95, 94, 18 }, 11.0f, palette::muted, true);
}
} // namespace kvl
