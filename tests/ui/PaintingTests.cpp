/*
 * Tests the rendered look by painting into images and sampling pixels against the palette. It
 * covers the sidebar, tab marker and sign-in card of the preview view, library cards, and the
 * settings overlay over the dimmed view. It also checks the placeholder drawn for missing box art,
 * CenterLook's button backgrounds and the release notes box. Colours are compared per channel
 * within a tolerance because antialiasing and blending shift them slightly.
 */
#include "ViewFixture.h"
#include "platform/Display.h"
#include "ui/CenterLook.h"
#include "ui/Palette.h"
#include "ui/library/ReleaseNotesBox.h"
#include "ui/settings/SettingsLayout.h"

namespace palette = kvl::palette;

namespace
{
// Channels within tolerance of the expected colour (antialiasing, blending).
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    // Compares red, green and blue by absolute difference; alpha is not compared.
    const auto close = [tolerance] (juce::uint8 a, juce::uint8 b)
    { return std::abs ((int) a - (int) b) <= tolerance; };

    if (close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    // The failure message shows both colours so a mismatch can be read from the log.
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (false) << ", expected " << expected.toDisplayString (false);
}

// Composites top onto bottom; the argument order lets call sites read "top over bottom".
juce::Colour over (juce::Colour top, juce::Colour bottom)
{
    return bottom.overlaidWith (top);
}

class Painting : public kvl::test::PreviewViewTest
{
};
} // namespace

TEST_F (Painting, SidebarEdgeTabMarkerAndSignInCard)
{
    // The snapshot size matches the 1160x800 window that the layout tests use.
    const auto image = snapshot();
    ASSERT_EQ (image.getWidth(), 1160);
    ASSERT_EQ (image.getHeight(), 800);

    const struct
    {
        int x, y;
        juce::Colour expected;
        const char* what;
    } samples[] = {
        { 5, 600, palette::field, "sidebar" },
        { 227, 400, palette::field, "last sidebar column" },
        { 228, 0, palette::border, "edge line top" },
        { 228, 799, palette::border, "edge line bottom" },
        { 229, 400, palette::bg, "view background" },
        { 240, 10, palette::bg, "header background" },
        { 13, 200, over (palette::accent.withAlpha (0.8f), palette::field), "tab marker at My library" },
        { 13, 250, palette::field, "no marker at Free and demos" },
        { 1000, 320, palette::panel, "sign-in card" },
        // A 1-pixel outline on the card's edge: half over the card, half outside.
        { 260, 250, palette::border.interpolatedWith (palette::panel, 0.5f), "sign-in card outline" },
    };

    // Tolerance 6 here, wider than the default 3. The sidebar runs to x 227, the edge line is at x
    // 228, and the background starts at x 229.
    for (const auto& s : samples)

    {
        EXPECT_TRUE (near (image.getPixelAt (s.x, s.y), s.expected, 6)) << s.what;
    }

    // The outline is a 1-pixel line: it lies between the background and the card fill.
    EXPECT_TRUE (near (image.getPixelAt (258, 250), palette::bg)) << "left of the card";
    // 2 px either side of the outline lands on plain background and plain card fill.
    EXPECT_TRUE (near (image.getPixelAt (262, 250), palette::panel)) << "inside the card";
}

TEST_F (Painting, TabMarkerMovesWithTheSection)
{
    // Each y falls inside that tab's 28 px marker, for example 250 within 242 to 269. libraryTab
    // comes last, so the view ends in its starting section.
    const std::pair<const char*, int> tabs[] = { { "freeTab", 250 }, { "clubTab", 300 }, { "plusTab", 350 }, { "libraryTab", 200 } };
    const auto marker = over (palette::accent.withAlpha (0.8f), palette::field);

    for (const auto& [tab, y] : tabs)
    {
        click (tab);
        const auto image = snapshot();
        EXPECT_TRUE (near (image.getPixelAt (13, y), marker)) << tab;

        // Every other tab position must show plain sidebar colour, so exactly one marker is
        // painted.
        for (const int other : { 200, 250, 300, 350 })
            if (other != y)
            {
                EXPECT_TRUE (near (image.getPixelAt (13, other), palette::field)) << tab << " at " << other;
            }
    }
}

TEST_F (Painting, LibraryCardBodyAndBadge)
{
    const auto image = snapshot();
    // Coordinates below are relative to the viewport's top-left. The first card spans y 0 to 140.
    const auto origin = find<juce::Component> ("rowsViewport").getPosition();
    const auto at = [&] (int x, int y)
    { return image.getPixelAt (origin.x + x, origin.y + y); };

    // The body is inset: gaps at y 3 and 137 show background, and y 6 hits its outline.
    EXPECT_TRUE (near (at (138, 70), palette::panel)) << "card body between the picture and the texts";
    EXPECT_TRUE (near (at (400, 3), palette::bg)) << "gap above the body";
    EXPECT_TRUE (near (at (400, 137), palette::bg)) << "gap below the body";
    EXPECT_TRUE (near (at (400, 6), palette::border.interpolatedWith (palette::panel, 0.5f), 6)) << "body outline";
    // Tolerance 20, wider for the badge backdrop.
    EXPECT_TRUE (near (at (17, 117), palette::field, 20)) << "badge backdrop";
}

TEST_F (Painting, SettingsOverlayDimsTheViewAndShowsItsCard)
{
    const auto closed = snapshot();
    click ("gearButton");
    snapshot(); // a clicked button shows itself pressed until it has been painted once
    // Waits for the gear to return to its normal state, so its pixel can be compared with the
    // closed snapshot.
    ASSERT_TRUE (kvl::test::pumpUntil ([this]
                                       { return find<juce::Button> ("gearButton").getState() == juce::Button::buttonNormal; }));
    const auto image = snapshot();
    const auto l = kvl::settingsLayout (1160, 800);
    // The overlay dims with 64% black over whatever lies behind it.
    const auto dim = [] (juce::Colour c)
    { return over (juce::Colours::black.withAlpha (0.64f), c); };

    EXPECT_TRUE (near (image.getPixelAt (5, 600), dim (palette::field))) << "dimmed sidebar";
    EXPECT_TRUE (near (image.getPixelAt (240, 10), dim (palette::bg))) << "dimmed background";
    EXPECT_TRUE (near (image.getPixelAt (l.card.getRight() - 8, l.card.getY() + 200), palette::panel)) << "card";
    EXPECT_TRUE (near (image.getPixelAt (l.card.getX(), l.card.getCentreY()), palette::border, 8)) << "card outline";
    EXPECT_TRUE (near (image.getPixelAt (l.accentBar.getX() + 20, l.accentBar.getY() + 1), palette::accent)) << "accent bar";

    // The gear stays in front, undimmed.
    EXPECT_EQ (image.getPixelAt (1131, 20), closed.getPixelAt (1131, 20));
    // A wide tolerance of 40 only checks the glyph is roughly the muted colour; the exact match
    // with the closed snapshot is made above.
    EXPECT_TRUE (near (image.getPixelAt (1131, 20), palette::muted, 40));
}

TEST_F (Painting, ProductWithoutBoxArtShowsThePlaceholder)
{
    const auto productNamed = [] (const char* slug, const char* name)
    {
        kvl::MainComponent::Entry entry;
        entry.product.slug = slug;
        entry.product.name = name;
        entry.product.kind = "full";
        // The box image names a file that is not found, so the placeholder is drawn instead.
        entry.product.boxImage = "No-Such-Box.png";
        return entry;
    };

    kvl::MainComponent::Result result;
    result.signedIn = true;
    result.entries = { productNamed ("a", "Solenne FX"), productNamed ("b", "Quiet fx rack"), productNamed ("c", "Orvane") };
    apply (result);

    const auto image = snapshot();
    const auto origin = find<juce::Component> ("rowsViewport").getPosition();
    // Each card is 140 px tall, as in stackCards, so row n is cropped as a 140x140 square from the
    // viewport's origin.
    const auto card = [&] (int row)
    { return image.getClippedImage ({ origin.x, origin.y + row * 140, 140, 140 }); };

    // The diagonal gradient, and the accent bar over it.
    const auto gradient = [] (float x, float y)
    {
        // t projects (x - 9, y - 7) onto the diagonal (120, 126): 0 at (9, 7), 1 at (129, 133).
        // For (100, 30), t = (91*120 + 23*126) / 30276, about 0.456.
        const auto t = ((x - 9.0f) * 120.0f + (y - 7.0f) * 126.0f) / (120.0f * 120.0f + 126.0f * 126.0f);
        return juce::Colour (0xff13212a).interpolatedWith (juce::Colour (0xff080d12), t);
    };

    const auto first = card (0);
    EXPECT_TRUE (near (first.getPixelAt (100, 30), gradient (100, 30), 4)) << "gradient";
    EXPECT_TRUE (near (first.getPixelAt (120, 125), gradient (120, 125), 4)) << "gradient";
    // The accent bar is drawn at 85% over the gradient, so the expected colour is composited the
    // same way.
    EXPECT_TRUE (near (first.getPixelAt (40, 26), over (palette::accent.withAlpha (0.85f), gradient (40, 26)), 6)) << "accent bar";

    // "FX" in any case gives the initials "FX"; other names their first two letters.
    const auto initials = [&] (int row)
    { return card (row).getClippedImage ({ 22, 50, 94, 43 }); };
    // Exact pixel equality, with no tolerance, because identical initials must render identically.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    // Rows 0 and 1 must match in the initials area, and row 2 must not.
    EXPECT_TRUE (same (initials (0), initials (1)));
    EXPECT_FALSE (same (initials (0), initials (2)));
}

TEST (CenterLook, ButtonFillFollowsStateWhileAccentKeepsItsOutline)
{
    kvl::CenterLook look;
    juce::TextButton button;
    button.setBounds (0, 0, 100, 30);

    // Each call paints into a fresh transparent 100x30 image, after setting the enabled state on
    // the shared button.
    const auto paint = [&] (juce::Colour colour, bool enabled, bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, 100, 30, true);
        juce::Graphics g (image);
        button.setEnabled (enabled);
        look.drawButtonBackground (g, button, colour, highlighted, down);
        return image;
    };
    // The fill is sampled at the centre and the outline at the middle of the top edge.
    const auto fill = [] (const juce::Image& image)
    { return image.getPixelAt (50, 15); };
    const auto outline = [] (const juce::Image& image)
    { return image.getPixelAt (50, 0); };

    const auto idle = paint (palette::field, true, false, false);
    EXPECT_TRUE (near (fill (idle), palette::field));
    EXPECT_TRUE (near (outline (idle), palette::border, 8));
    // Pressed is darker and highlighted is brighter than idle.
    EXPECT_LT (fill (paint (palette::field, true, false, true)).getBrightness(), fill (idle).getBrightness());
    EXPECT_GT (fill (paint (palette::field, true, true, false)).getBrightness(), fill (idle).getBrightness());

    const auto disabledAccent = paint (palette::accent, false, false, false);
    // Disabled, the accent fill drops to 35% alpha while its outline stays opaque accent.
    EXPECT_NEAR (fill (disabledAccent).getFloatAlpha(), 0.35f, 0.01f);
    EXPECT_NEAR (outline (disabledAccent).getFloatAlpha(), 1.0f, 0.03f);
    EXPECT_TRUE (near (outline (disabledAccent), palette::accent, 8));

    const auto disabledField = paint (palette::field, false, false, false);
    // A disabled non-accent button fades its outline below 0.6 alpha as well.
    EXPECT_LT (outline (disabledField).getFloatAlpha(), 0.6f);
}

// A box is a window of its own: it needs a display. ctest runs it again on a
// virtual one with a window manager (ui_release_notes_under_xvfb).
TEST (ReleaseNotesBox, IsDrawnInTheProgramsPalette)
{
    // Without a display the test is skipped rather than failed.
    if (! kvl::platform::displayAvailable())
        GTEST_SKIP() << "no display";

    kvl::ReleaseNotesBox box (juce::String::fromUTF8 ("Velmira \xc2\xb7 3.0.18"), "Faster start-up.\nFixed the preset browser.\n");
    ASSERT_GT (box.getWidth(), 0);
    const auto image = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);

    // The middle of the left edge must show the panel colour.
    EXPECT_TRUE (near (image.getPixelAt (8, box.getHeight() / 2), palette::panel));
    int accentButtons = 0;
    // Exactly one child button uses the accent colour.
    for (auto* child : box.getChildren())
        if (dynamic_cast<juce::TextButton*> (child) != nullptr && child->findColour (juce::TextButton::buttonColourId) == palette::accent)
            ++accentButtons;

    EXPECT_EQ (accentButtons, 1);

    // The framework's own box draws a teal information icon in its corner.
    int teal = 0;
    // Counts pixels where both green and blue exceed red by more than 40. None may appear.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getGreen() - c.getRed() > 40 && c.getBlue() - c.getRed() > 40)
                ++teal;

    EXPECT_EQ (teal, 0);
}
