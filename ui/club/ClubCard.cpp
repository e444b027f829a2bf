/*
 * Paints a Club card's text and product box by hand and places its four buttons in a fixed column
 * on the right. Both paint and resized read which buttons are visible and whether status is set,
 * so the owner sets those before the card is painted or sized. Screen readers get the title and
 * subtitle as the card's name and the three lower lines as its description.
 */
#include "ui/club/ClubCard.h"

#include "ui/Accessibility.h"
#include "ui/CardPanel.h"
#include "ui/Palette.h"
#include "ui/TextLabel.h"

namespace kvl
{
ClubCard::ClubCard()
    : statusColour (palette::muted),
      footnoteColour (palette::muted)
{
    changesButton.setButtonText ("Ver cambios");

    const std::pair<juce::TextButton*, const char*> buttons[] = {
        { &primaryButton, "primary" },
        { &secondButton, "second" },
        { &thirdButton, "third" },
        { &changesButton, "changes" },
    };

    // Each button gets an id and is added hidden; the owner decides which ones show.
    for (const auto& [button, id] : buttons)
    {
        button->setComponentID (id);
        addChildComponent (*button);
    }
}

void ClubCard::paint (juce::Graphics& g)
{
    const int w = getWidth();
    paintCardPanel (g, rowCardPanel (w, getHeight()));

    // Text starts at 24, or at 112 when a product box is drawn beside it, shrunk to fit, at the
    // top left.
    int x = 24;

    if (boxImage.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImageWithin (boxImage, 20, 18, 78, 103, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        x = 112;
    }

    // The changes button is not counted, so 252 pixels are kept clear only for the action buttons.
    // For example, width 800 with a box and buttons leaves 800 - 112 - 252 = 436 for the text.
    const bool buttons = primaryButton.isVisible() || secondButton.isVisible() || thirdButton.isVisible();
    const int textWidth = w - x - (buttons ? 252 : 24);

    label (g, title, { x, 20, textWidth, 28 }, 21.0f, palette::text, true);
    label (g, subtitle, { x, 51, textWidth, 23 }, 16.0f, palette::accent, true);

    if (status.isNotEmpty())
    {
        label (g, status, { x, 79, textWidth, 21 }, 13.0f, statusColour, true);
        label (g, detail, { x, 103, textWidth, 22 }, 13.0f, palette::muted, false);
        label (g, footnote, { x, 128, textWidth, 20 }, 12.0f, footnoteColour, false);
    }
    else
    {
        label (g, detail, { x, 79, textWidth, 24 }, 13.0f, palette::muted, false);
        label (g, footnote, { x, 105, textWidth, 22 }, 12.0f, footnoteColour, false);
    }
}

void ClubCard::resized()
{
    const int x = getWidth() - 226;
    changesButton.setBounds (x, 124, 204, 24);

    if (thirdButton.isVisible())
    {
        primaryButton.setBounds (x, 14, 204, 28);
        secondButton.setBounds (x, 46, 204, 26);
        thirdButton.setBounds (x, 76, 204, 26);
    }
    else
    {
        // Without a third button the first two buttons are taller, and the primary button moves
        // down from 28 to 52 when a status line is shown.
        primaryButton.setBounds (x, status.isNotEmpty() ? 52 : 28, 204, 34);
        secondButton.setBounds (x, 76, 204, 30);
    }
}

std::unique_ptr<juce::AccessibilityHandler> ClubCard::createAccessibilityHandler()
{
    return paintedTextHandler (
        *this, juce::AccessibilityRole::group, [this]
        { return subtitle.isEmpty() ? title : title + ", " + subtitle; },
        [this]
        { return sentences ({ status, detail, footnote }); });
}
} // namespace kvl
