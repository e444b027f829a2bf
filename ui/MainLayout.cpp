/*
 * Computes every rectangle of the main view in fixed pixels from its width, height, sign-in state,
 * code mode and section, plus the vertical stacking of card rows. Controls anchored right or
 * bottom are offsets from w and h; the sidebar column has fixed coordinates.
 */
#include "ui/MainLayout.h"

#include <algorithm>

namespace kvl
{
Section currentSection (bool plusOpen, bool clubOpen, bool freeOpen)
{
    // Flag precedence: plus beats club, which beats free; with all three false the section is
    // library.
    if (plusOpen)
        return Section::plus;
    if (clubOpen)
        return Section::club;
    if (freeOpen)
        return Section::free;
    return Section::library;
}

namespace
{
    // Each marker y is its tab's y plus 6. For example, plusTab sits at 340 with height 40, so a
    // 28-high marker at 346 leaves 6 pixels above and below. The value after the switch covers
    // values outside the enum.
    int tabMarkerY (Section section)
    {
        switch (section)
        {
            case Section::plus:
                return 346;
            case Section::club:
                return 294;
            case Section::free:
                return 242;
            case Section::library:
                return 190;
        }

        return 190;
    }
} // namespace

MainLayout mainLayout (int w, int h, bool signedIn, bool codeMode, Section section)
{
    using R = juce::Rectangle<int>;
    MainLayout l;

    l.libraryTab = R (22, 184, 182, 40);
    l.freeTab = R (22, 236, 182, 40);
    l.clubTab = R (22, 288, 182, 40);
    l.plusTab = R (22, 340, 182, 40);
    l.downloadsButton = R (22, h - 118, 182, 34);
    l.logoutButton = R (22, h - 72, 182, 36);

    l.gearButton = R (w - 44, 12, 30, 30);
    l.languageBox = R (w - 188, 16, 132, 27);
    l.websiteButton = R (w - 188, 50, 132, 25);
    l.refreshButton = R (w - 330, 29, 126, 36);
    l.categoryBox = R (w - 312, 112, 270, 26);

    l.taglineLabel = R (276, 147, w - 340, 42);
    l.hintLabel = R (276, 194, w - 340, 38);

    // For w = 1000, fieldWidth = 214: the identifier spans 282–496 and the secret starts at 508,
    // leaving a 12-pixel gap. The submit button starts at 765.
    const int fieldWidth = (w - 572) / 2;

    if (codeMode)
    {
        l.identifierEditor = R (282, 245, w - 545, 42);
        // In code mode both editors share one rectangle.
        l.secretEditor = l.identifierEditor;
    }
    else
    {
        l.identifierEditor = R (282, 245, fieldWidth, 42);
        l.secretEditor = R (294 + fieldWidth, 245, fieldWidth, 42);
    }

    l.submitButton = R (w - 235, 245, 174, 42);
    l.modeButton = R (282, 294, 174, 28);

    // Signed out, the viewport starts below the sign-in card (136 + 196 = 332, then a gap to 354)
    // and is 208 pixels shorter.
    l.rowsViewport = signedIn ? R (260, 146, w - 300, h - 258) : R (260, 354, w - 300, h - 466);
    l.statusLabel = R (266, h - 88, w - 306, 42);
    l.progressBar = R (266, h - 40, w - 306, 14);

    l.sidebar = R (0, 0, 228, h);
    l.logo = R (45, 20, 138, 126);
    l.productLine = R (30, 150, 180, 22);
    l.sectionTitle = R (264, 35, w - 610, 42);
    l.subtitle = R (266, 84, w - 370, 26);
    l.tabMarker = R (12, tabMarkerY (section), 3, 28);
    // An empty rectangle when signed in; paint draws the card panel only when signed out.
    l.signInCard = signedIn ? R() : R (260, 136, w - 300, 196);
    return l;
}

StackedCards stackCards (const std::vector<int>& heights, int viewportWidth, int viewportHeight)
{
    StackedCards stack;
    // Clamped at 0 so viewports narrower than 14 pixels give zero-width cards.
    const int width = std::max (0, viewportWidth - 14);
    int y = 0;

    for (auto height : heights)
    {
        stack.cards.emplace_back (0, y, width, height);
        y += height;
    }

    // Heights {140, 90} in a 400×300 viewport give cards (0,0,386,140) and (0,140,386,90), with
    // 386×300 content because 230 < 300.
    stack.content = { 0, 0, width, std::max (y, viewportHeight) };
    return stack;
}
} // namespace kvl
