/*
 * Tests how ClubCard and ClubPlans paint. Each component is rendered into an RGB image over the
 * background colour, and pixels near palette colours are located. extentOf returns the bounding
 * box of matching pixels, so each text line, drawn in its own colour, can be checked to lie inside
 * its row. Fixed pixel probes check panels, gaps, corners and outlines. ClubCard's resized is
 * checked for its button column with one or three buttons shown.
 */
#include "UiTestSupport.h"
#include "ui/Palette.h"
#include "ui/club/ClubCard.h"
#include "ui/club/ClubPlans.h"

#include <gtest/gtest.h>

namespace palette = kvl::palette;

namespace
{
// Compares the red, green and blue channels each within the tolerance and ignores alpha.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** The smallest rectangle holding every pixel of the area near the colour.
    Muted text needs a small tolerance: the soft edges of light text on the
    panel pass through greys close to it. */
juce::Rectangle<int> extentOf (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area, int tolerance = 24)
{
    // Stays empty when no pixel matches; the tests use that to assert a colour is absent.
    juce::Rectangle<int> found;
    bool any = false;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                // The first match seeds the box, so the result covers matched pixels only and not
                // the empty default's origin.
                found = any ? found.getUnion (pixel) : pixel;
                any = true;
            }

    return found;
}

juce::Image render (juce::Component& component)
{
    // Sized to the component and cleared; the background fill follows so unpainted areas read as
    // palette::bg.
    juce::Image image (juce::Image::RGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (palette::bg);
    // Paints the component and its children, so visible buttons appear in the image too.
    component.paintEntireComponent (g, true);
    return image;
}

// Gives the card lines distinct colours: title in text, subtitle in accent, status in green,
// detail in muted and footnote in red. That lets extentOf tell each line apart.
void fill (kvl::ClubCard& card)
{
    card.title = "Velmira";
    card.subtitle = "Installed 3.0.18";
    card.detail = "Available with a current Club subscription.";
    card.footnote = "Standalone app 1.0.0: separate update.";
    card.footnoteColour = palette::outdatedRed;
    card.statusColour = palette::currentGreen;
}
} // namespace

// The panel is inset 6 at top and bottom, with rounded corners and an outline on its edge. Text
// starts at x 24 in five rows: title 20-48, subtitle 51-74, status 79-100, detail 103-125,
// footnote 128-148.
TEST (ClubCardPainting, PanelTextLinesAndBoxSitWhereTheyBelong)
{
    kvl::ClubCard card;
    fill (card);
    card.status = "UP TO DATE";
    card.setSize (800, 178);

    auto image = render (card);
    const auto all = image.getBounds();

    // The panel: rounded, from y 6 to 6 before the bottom, over the background.
    EXPECT_TRUE (near (image.getPixelAt (400, 3), palette::bg, 3));
    EXPECT_TRUE (near (image.getPixelAt (400, 8), palette::panel, 3));
    EXPECT_TRUE (near (image.getPixelAt (780, 160), palette::panel, 3));
    EXPECT_TRUE (near (image.getPixelAt (400, 175), palette::bg, 3));
    EXPECT_TRUE (near (image.getPixelAt (1, 8), palette::bg, 3)) << "rounded corner";
    EXPECT_FALSE (near (image.getPixelAt (400, 6), palette::panel, 3)) << "outline";

    // Five lines, each in its colour and inside its row (text from x 24).
    EXPECT_TRUE (juce::Rectangle<int> (24, 20, 800 - 48, 28).contains (extentOf (image, palette::text, all)));
    EXPECT_TRUE (juce::Rectangle<int> (24, 51, 800 - 48, 23).contains (extentOf (image, palette::accent, all)));
    EXPECT_TRUE (juce::Rectangle<int> (24, 79, 800 - 48, 21).contains (extentOf (image, palette::currentGreen, all)));
    // Muted text uses tolerance 6, as extentOf's note explains.
    EXPECT_TRUE (juce::Rectangle<int> (24, 103, 800 - 48, 22).contains (extentOf (image, palette::muted, all, 6)));
    EXPECT_TRUE (juce::Rectangle<int> (24, 128, 800 - 48, 20).contains (extentOf (image, palette::outdatedRed, all)));
    EXPECT_LT (extentOf (image, palette::text, all).getX(), 30);

    // Without a status: detail and footnote move up.
    card.status.clear();
    image = render (card);
    EXPECT_TRUE (extentOf (image, palette::currentGreen, all).isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (24, 79, 800 - 48, 24).contains (extentOf (image, palette::muted, all, 6)));
    EXPECT_TRUE (juce::Rectangle<int> (24, 105, 800 - 48, 22).contains (extentOf (image, palette::outdatedRed, all)));

    // A box picture is fitted into (20, 18, 78, 103) and moves the text to x 112.
    juce::Image box (juce::Image::RGB, 200, 300, false);
    box.clear (box.getBounds(), juce::Colours::magenta);
    card.boxImage = box;
    image = render (card);
    const auto drawn = extentOf (image, juce::Colours::magenta, all, 8);
    EXPECT_NEAR (drawn.getY(), 18, 1);
    EXPECT_NEAR (drawn.getBottom(), 121, 1);
    EXPECT_NEAR (drawn.getCentreX(), 59, 1);
    EXPECT_NEAR (drawn.getWidth(), 69, 2);
    EXPECT_TRUE (juce::Rectangle<int> (112, 20, 800 - 112 - 24, 28).contains (extentOf (image, palette::text, all)));
    EXPECT_LT (extentOf (image, palette::text, all).getX(), 118);

    // A small picture is never enlarged.
    juce::Image small (juce::Image::RGB, 20, 30, false);
    small.clear (small.getBounds(), juce::Colours::magenta);
    card.boxImage = small;
    image = render (card);
    const auto kept = extentOf (image, juce::Colours::magenta, all, 8);
    EXPECT_NEAR (kept.getWidth(), 20, 1);
    EXPECT_NEAR (kept.getHeight(), 30, 1);
    EXPECT_NEAR (kept.getCentreX(), 59, 1);
    EXPECT_NEAR (kept.getCentreY(), 69, 1);
}

// The title of 80 W's overflows, so its right edge shows where the text column ends. The button
// column starts at x 574 and is 204 wide, leaving 22 at the right.
TEST (ClubCardPainting, ButtonsTakeTheRightColumnAndNarrowTheText)
{
    kvl::ClubCard card;
    fill (card);
    card.title = juce::String::repeatedString ("W", 80);
    card.setSize (800, 178);

    // With only the primary shown and no status: primary at y 28, second at 76 and changes at 124.
    // resized sets these bounds even for buttons left hidden.
    card.primaryButton.setVisible (true);
    card.resized();
    EXPECT_EQ (card.primaryButton.getBounds(), juce::Rectangle<int> (574, 28, 204, 34));
    EXPECT_EQ (card.changesButton.getBounds(), juce::Rectangle<int> (574, 124, 204, 24));
    EXPECT_EQ (card.secondButton.getBounds(), juce::Rectangle<int> (574, 76, 204, 30));

    // A status line pushes the primary button down to y 52.
    card.status = "UP TO DATE";
    card.resized();
    EXPECT_EQ (card.primaryButton.getBounds(), juce::Rectangle<int> (574, 52, 204, 34));

    // With buttons the text column ends 252 before the card's edge.
    auto image = render (card);
    EXPECT_LE (extentOf (image, palette::text, { 0, 20, 800, 28 }).getRight(), 800 - 252);
    EXPECT_GT (extentOf (image, palette::text, { 0, 20, 800, 28 }).getRight(), 800 - 252 - 20);

    // With the third button shown, the three are stacked at y 14, 46 and 76, with heights of 28
    // and 26.
    card.thirdButton.setVisible (true);
    card.resized();
    EXPECT_EQ (card.primaryButton.getBounds(), juce::Rectangle<int> (574, 14, 204, 28));
    EXPECT_EQ (card.secondButton.getBounds(), juce::Rectangle<int> (574, 46, 204, 26));
    EXPECT_EQ (card.thirdButton.getBounds(), juce::Rectangle<int> (574, 76, 204, 26));

    // Without any: 24 before the edge.
    card.primaryButton.setVisible (false);
    card.thirdButton.setVisible (false);
    image = render (card);
    EXPECT_LE (extentOf (image, palette::text, { 0, 20, 800, 28 }).getRight(), 800 - 24);
    EXPECT_GT (extentOf (image, palette::text, { 0, 20, 800, 28 }).getRight(), 800 - 24 - 20);

    // A fresh card hides the changes button, gives it the Spanish caption, and paints status and
    // footnote in muted.
    EXPECT_FALSE (kvl::ClubCard().changesButton.isVisible());
    EXPECT_EQ (kvl::ClubCard().changesButton.getButtonText(), "Ver cambios");
    EXPECT_EQ (kvl::ClubCard().statusColour, palette::muted);
    EXPECT_EQ (kvl::ClubCard().footnoteColour, palette::muted);
}

// Two plan panels, each a = 394 wide with a 12-pixel gap, above a note row from y 134. Text in
// each panel starts 20 in from the panel's left edge. Titles sit at y 16, prices in accent at y 44
// and muted lines from y 70.
TEST (ClubPlansPainting, TwoPanelsWithTheirPricesAndTheNoteBelow)
{
    kvl::ClubPlans plans;
    plans.clubTitle = "Club";
    plans.plusTitle = "Club PLUS";
    plans.clubPrice = juce::String::fromUTF8 ("€9.99/month · VAT included");
    plans.plusPrice = juce::String::fromUTF8 ("€14.99/month · VAT included");
    plans.sharedLine = "Current and future eligible plugins";
    plans.plusExtra = "Presets, tutorials, samples and PLUS resources";
    plans.note = "The displayed price does not prove an active subscription.";
    plans.setSize (801, 158); // a = (801 - 12) / 2 = 394

    const auto image = render (plans);
    const int a = 394;

    EXPECT_TRUE (near (image.getPixelAt (200, 3), palette::bg, 3));
    EXPECT_TRUE (near (image.getPixelAt (200, 125), palette::panel, 3));
    // a + 6 is the middle of the gap between the panels.
    EXPECT_TRUE (near (image.getPixelAt (a + 6, 70), palette::bg, 3)) << "gap between the panels";
    EXPECT_TRUE (near (image.getPixelAt (a + 200, 125), palette::panel, 3));
    EXPECT_TRUE (near (image.getPixelAt (200, 135), palette::bg, 3)) << "below the panels";
    // a + 12 + a - 3 = 797 lies three pixels inside the right panel's end, so that panel is as
    // wide as the left one.
    EXPECT_TRUE (near (image.getPixelAt (a + 12 + a - 3, 125), palette::panel, 3)) << "the right panel is a wide";

    // Outlines: border on the left panel, half-transparent accent on the right.
    const auto leftEdge = image.getPixelAt (0, 70);
    const auto rightEdge = image.getPixelAt (a + 12, 70);
    EXPECT_GT (rightEdge.getRed(), leftEdge.getRed() + 30);
    EXPECT_GT (rightEdge.getRed(), rightEdge.getBlue() + 40);
    EXPECT_FALSE (near (rightEdge, palette::accent, 24)) << "drawn at half strength";

    // Titles, prices and lines in their places and colours.
    const auto leftHalf = juce::Rectangle<int> (0, 0, a + 6, 158);
    const auto rightHalf = juce::Rectangle<int> (a + 6, 0, 801 - a - 6, 158);
    EXPECT_TRUE (juce::Rectangle<int> (20, 16, a - 40, 26).contains (extentOf (image, palette::text, leftHalf)));
    EXPECT_TRUE (juce::Rectangle<int> (a + 32, 16, a - 40, 26).contains (extentOf (image, palette::text, rightHalf)));
    EXPECT_TRUE (juce::Rectangle<int> (20, 44, a - 40, 22).contains (extentOf (image, palette::accent, leftHalf)));
    EXPECT_TRUE (juce::Rectangle<int> (a + 32, 44, a - 40, 22).contains (extentOf (image, palette::accent, rightHalf)));
    EXPECT_FALSE (extentOf (image, palette::accent, rightHalf).isEmpty());
    // The right panel starts at a + 12, so its text begins 20 further in, at a + 32.
    EXPECT_NEAR (extentOf (image, palette::text, rightHalf).getX(), a + 32, 3);

    const auto leftMuted = extentOf (image, palette::muted, { 0, 0, a + 6, 134 }, 6);
    EXPECT_TRUE (juce::Rectangle<int> (20, 70, a - 40, 22).contains (leftMuted));
    const auto rightMuted = extentOf (image, palette::muted, { a + 6, 0, 801 - a - 6, 134 }, 6);
    // The right panel has two muted lines, so its box is 42 tall and ends below y 95.
    EXPECT_TRUE (juce::Rectangle<int> (a + 32, 70, a - 40, 42).contains (rightMuted)) << "shared line and extra";
    EXPECT_GT (rightMuted.getBottom(), 95) << "the extra line below the shared one";

    // The note spans the whole width below both panels and starts near x 0.
    const auto note = extentOf (image, palette::muted, { 0, 134, 801, 24 }, 6);
    EXPECT_TRUE (juce::Rectangle<int> (0, 136, 801, 18).contains (note));
    EXPECT_LT (note.getX(), 4);
}
