/*
 * Applies the palette to the dark scheme's standard controls and draws text buttons as rounded
 * rectangles. The fill and the outline follow the pressed, hover and enabled states.
 */
#include "ui/CenterLook.h"

#include "ui/Palette.h"

namespace kvl
{
CenterLook::CenterLook()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
    // These colours override the dark scheme's for each component drawn with this look.
    setColour (juce::TextButton::buttonColourId, palette::field);
    setColour (juce::TextButton::textColourOffId, palette::text);
    setColour (juce::TextEditor::backgroundColourId, palette::field);
    setColour (juce::TextEditor::textColourId, palette::text);
    setColour (juce::TextEditor::outlineColourId, palette::border);
    setColour (juce::TextEditor::focusedOutlineColourId, palette::accent);
    setColour (juce::CaretComponent::caretColourId, palette::accent);
    setColour (juce::ComboBox::backgroundColourId, palette::field);
    setColour (juce::ComboBox::textColourId, palette::text);
    setColour (juce::ComboBox::outlineColourId, palette::border);
    setColour (juce::ScrollBar::thumbColourId, palette::border.brighter (0.2f));
}

void CenterLook::drawButtonBackground (juce::Graphics& g,
                                       juce::Button& button,
                                       const juce::Colour& backgroundColour,
                                       bool highlighted,
                                       bool down)
{
    // Offsetting by half a pixel and shrinking by one puts the one-pixel outline on whole pixels
    // instead of blurring it over two; jmax keeps a tiny button's size from going negative.
    auto area = button.getLocalBounds().toFloat().translated (0.5f, 0.5f);
    area.setSize (juce::jmax (0.0f, area.getWidth() - 1.0f), juce::jmax (0.0f, area.getHeight() - 1.0f));

    // Pressed darkens by 0.2 and hover brightens by 0.15; when both hold, pressed wins.
    auto fill = down ? backgroundColour.darker (0.2f)
                     : (highlighted ? backgroundColour.brighter (0.15f) : backgroundColour);

    if (! button.isEnabled())
        fill = fill.withMultipliedAlpha (0.35f);

    g.setColour (fill);
    g.fillRoundedRectangle (area, 7.0f);

    // A primary (accent) button keeps its full outline even when disabled,
    // so it still reads as the main action of its card.
    auto outline = palette::border;

    // The colours are compared exactly, so only a background equal to the palette accent gets the
    // accent outline; any other disabled button fades its border to 35 percent.
    if (backgroundColour == palette::accent)
        outline = palette::accent;
    else if (! button.isEnabled())
        outline = outline.withMultipliedAlpha (0.35f);

    g.setColour (outline);
    g.drawRoundedRectangle (area, 7.0f, 1.0f);
}
} // namespace kvl
