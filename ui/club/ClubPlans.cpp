/*
 * Paints two price panels side by side with a note beneath them, and gives screen readers the same
 * texts as a name and a description.
 */
#include "ui/club/ClubPlans.h"

#include "ui/Accessibility.h"
#include "ui/CardPanel.h"
#include "ui/Palette.h"
#include "ui/TextLabel.h"

namespace kvl
{
void ClubPlans::paint (juce::Graphics& g)
{
    const int w = getWidth();
    // Each panel takes half the width minus a 12-pixel gap. For example, width 612 gives a = 300
    // and puts the right panel at 312; text sits 20 pixels in and is 40 narrower than its panel.
    const int a = (w - 12) / 2;
    const auto left = juce::Rectangle<int> (0, 6, a, 128).toFloat();
    const auto right = juce::Rectangle<int> (a + 12, 6, a, 128).toFloat();

    paintCardPanel (g, left);
    paintCardPanel (g, right, palette::accent.withAlpha (0.5f));

    const auto column = [&] (int x, const juce::String& title, const juce::String& price)
    {
        label (g, title, { x, 16, a - 40, 26 }, 20.0f, palette::text, true);
        label (g, price, { x, 44, a - 40, 22 }, 16.0f, palette::accent, true);
        label (g, sharedLine, { x, 70, a - 40, 22 }, 12.0f, palette::muted, false);
    };

    column (20, clubTitle, clubPrice);
    column (a + 32, plusTitle, plusPrice);
    // The extra line belongs to the PLUS column only; the note spans the full width below both
    // panels.
    label (g, plusExtra, { a + 32, 92, a - 40, 20 }, 11.0f, palette::muted, false);
    label (g, note, { 0, 136, w, 18 }, 11.0f, palette::muted, false);
}

std::unique_ptr<juce::AccessibilityHandler> ClubPlans::createAccessibilityHandler()
{
    return paintedTextHandler (
        *this, juce::AccessibilityRole::group, [this]
        { return sentences ({ clubTitle + " " + clubPrice, plusTitle + " " + plusPrice }); },
        [this]
        { return sentences ({ sharedLine, plusExtra, note }); });
}
} // namespace kvl
