/*
 * Renders a single preview image that shows the logo, every box picture and the icon at the sizes
 * the program displays them. drawContactSheet sizes the sheet from the number of boxes and fills
 * the background. It then paints the sidebar, one card per box in a four-column grid, and finally
 * two strips of icons below the grid. The card and icon positions come from the same layout
 * constants, so changing a card's size also moves the icon strips.
 */
#include "tools/art-generator/ContactSheet.h"

#include "tools/art-generator/ArtKit.h"

namespace kvl::art
{
namespace
{
    // Layout constants in pixels. Each card takes a cell of cardWidth by cardHeight, and the grid
    // starts 20 px right of the sidebar's edge line.
    constexpr int columns = 4, cardWidth = 250, cardHeight = 140, sidebarWidth = 228;

    // Paints the sidebar's fill, its right-hand border line, the logo scaled into a 138 × 126 box,
    // and the caption beneath it.
    void drawSidebar (juce::Graphics& g, const juce::Image& logo, int height)
    {
        g.setColour (palette::field);
        g.fillRect (0, 0, sidebarWidth, height);
        g.setColour (palette::border);
        g.drawVerticalLine (sidebarWidth, 0.0f, static_cast<float> (height));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageWithin (logo, 45, 20, 138, 126, juce::RectanglePlacement::centred);
        g.setColour (palette::accent);
        g.setFont (typeface (11.0f, true));
        g.drawFittedText ("SOFTWARE CENTER", 30, 150, 180, 22, juce::Justification::centredLeft, 2);
    }

    // As a library card paints its picture: a dark well, the box centred and
    // only ever scaled down, with the default resampling.
    void drawCard (juce::Graphics& g, const juce::Image& box, juce::Point<int> origin)
    {
        // Saves the state so the origin shift and opacity apply to this card only, and the next
        // card starts from the sheet's own origin.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (origin);
        g.setColour (palette::panel);
        // The panel is inset 6 px from the top and is 10 px narrower and 12 px shorter than its
        // cell, which leaves gaps between neighbouring cards.
        g.fillRoundedRectangle (0.0f, 6.0f, cardWidth - 10.0f, cardHeight - 12.0f, 12.0f);
        g.setColour (palette::border);
        g.drawRoundedRectangle (0.0f, 6.0f, cardWidth - 10.0f, cardHeight - 12.0f, 12.0f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.38f));
        // The dark well sits under the large copy of the box, which is drawn 1 px up and left of
        // it.
        g.fillRoundedRectangle (10.0f, 9.0f, 122.0f, 126.0f, 10.0f);
        g.setOpacity (1.0f);
        // Two copies of the same box picture: a large one in the well and a smaller one at 78 ×
        // 103 on the right of the card. With onlyReduceInSize, a picture smaller than its box
        // stays at its own size.
        g.drawImageWithin (box, 9, 7, 120, 126, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        g.drawImageWithin (box, 150, 18, 78, 103, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
} // namespace

juce::Image drawContactSheet (const SheetPictures& pictures)
{
    // Rounds up to whole rows. For example, 5 boxes give (5 + 3) / 4 = 2 rows, and 0 boxes give 0
    // rows.
    const auto rows = (static_cast<int> (pictures.boxes.size()) + columns - 1) / columns;
    // With four 250 px columns this is 228 + 20 + 1000 = 1248 px, whatever the number of boxes.
    const auto width = sidebarWidth + 20 + columns * cardWidth;
    // The bottom 300 px covers the icon strips, whose largest icon ends 296 + rows × 140 px down.
    // With 2 rows, 20 + 280 + 300 = 600, so the 720 minimum applies.
    const auto height = juce::jmax (720, 20 + rows * cardHeight + 300);
    juce::Image sheet (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.fillAll (palette::bg);

    drawSidebar (g, pictures.logo, height);

    for (size_t i = 0; i < pictures.boxes.size(); ++i)
    {
        // Fills the grid row by row. For example, box 5 lands in column 1 of row 1.
        const auto column = static_cast<int> (i) % columns, row = static_cast<int> (i) / columns;
        drawCard (g, pictures.boxes[i], { sidebarWidth + 20 + column * cardWidth, 20 + row * cardHeight });
    }

    // The icon at desktop sizes, on the dark background and on a light one.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The icons begin 20 px below the bottom of the last card row.
    const auto iconsTop = 40 + rows * cardHeight;
    const auto drawIcons = [&] (int left, std::initializer_list<int> sizes)
    {
        for (const auto size : sizes)
        {
            g.drawImageWithin (pictures.icon, left, iconsTop, size, size, juce::RectanglePlacement::centred);
            // Each icon is followed by a 16 px gap. On the dark strip, 256 + 128 + 64 + 32 + 16 +
            // 5 × 16 = 576 px, ending at 824, which is before the light strip's panel starts at
            // 832.
            left += size + 16;
        }
    };

    drawIcons (sidebarWidth + 20, { 256, 128, 64, 32, 16 });
    const auto lightLeft = sidebarWidth + 620;
    g.setColour (juce::Colour (0xffdfe3e8));
    // The light panel reaches 16 px left of and above the first light icon. It is 160 px tall,
    // enough for the 128 px icon with a 16 px margin on each side.
    g.fillRect (lightLeft - 16, iconsTop - 16, width - lightLeft, 160);
    drawIcons (lightLeft, { 128, 64, 32, 16 });

    return sheet;
}
} // namespace kvl::art
