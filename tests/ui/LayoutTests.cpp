/*
 * Tests the pure layout functions. mainLayout places every control of the main window from its
 * size, session state, sign-in mode and section. currentSection picks the section from three
 * flags. stackCards stacks the card list, and settingsLayout places the settings overlay.
 * Rectangles are compared as strings so a failure prints their values.
 */
#include "ui/MainLayout.h"
#include "ui/settings/SettingsLayout.h"

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

namespace
{
// Turns a rectangle into its text form, so a failed EXPECT_EQ prints readable coordinates instead
// of raw bytes.
std::string show (const R& r)
{
    return r.toString().toStdString();
}
} // namespace

// The sidebar tabs stay fixed. Controls on the right move by the width difference of 180 (gear x
// 936 vs 1116), and controls at the bottom move by the height difference of 80 (downloads y 602 vs
// 682).
TEST (MainLayout, FixedSidebarAndHeaderControlsAtBothWindowSizes)
{
    const struct
    {
        int w, h;
        R downloads, logout, gear, language, website, refresh, category, tagline, submit, status, progress;
    } cases[] = {
        { 980, 720, { 22, 602, 182, 34 }, { 22, 648, 182, 36 }, { 936, 12, 30, 30 }, { 792, 16, 132, 27 }, { 792, 50, 132, 25 }, { 650, 29, 126, 36 }, { 668, 112, 270, 26 }, { 276, 147, 640, 42 }, { 745, 245, 174, 42 }, { 266, 632, 674, 42 }, { 266, 680, 674, 14 } },
        { 1160, 800, { 22, 682, 182, 34 }, { 22, 728, 182, 36 }, { 1116, 12, 30, 30 }, { 972, 16, 132, 27 }, { 972, 50, 132, 25 }, { 830, 29, 126, 36 }, { 848, 112, 270, 26 }, { 276, 147, 820, 42 }, { 925, 245, 174, 42 }, { 266, 712, 854, 42 }, { 266, 760, 854, 14 } },
    };

    for (const auto& c : cases)
    {
        // Signed out, password mode, library section; the flags do not change these controls.
        const auto l = kvl::mainLayout (c.w, c.h, false, false, kvl::Section::library);
        SCOPED_TRACE (std::to_string (c.w) + "x" + std::to_string (c.h));
        EXPECT_EQ (show (l.libraryTab), show ({ 22, 184, 182, 40 }));
        EXPECT_EQ (show (l.freeTab), show ({ 22, 236, 182, 40 }));
        EXPECT_EQ (show (l.clubTab), show ({ 22, 288, 182, 40 }));
        EXPECT_EQ (show (l.plusTab), show ({ 22, 340, 182, 40 }));
        EXPECT_EQ (show (l.downloadsButton), show (c.downloads));
        EXPECT_EQ (show (l.logoutButton), show (c.logout));
        EXPECT_EQ (show (l.gearButton), show (c.gear));
        EXPECT_EQ (show (l.languageBox), show (c.language));
        EXPECT_EQ (show (l.websiteButton), show (c.website));
        EXPECT_EQ (show (l.refreshButton), show (c.refresh));
        EXPECT_EQ (show (l.categoryBox), show (c.category));
        EXPECT_EQ (show (l.taglineLabel), show (c.tagline));
        EXPECT_EQ (show (l.submitButton), show (c.submit));
        EXPECT_EQ (show (l.modeButton), show ({ 282, 294, 174, 28 }));
        EXPECT_EQ (show (l.statusLabel), show (c.status));
        EXPECT_EQ (show (l.progressBar), show (c.progress));
        // The title width is W - 610, giving 370 at 980 and 550 at 1160.
        EXPECT_EQ (show (l.sectionTitle), show ({ 264, 35, c.w - 610, 42 }));
        // The subtitle width is W - 370, for example 790 at 1160.
        EXPECT_EQ (show (l.subtitle), show ({ 266, 84, c.w - 370, 26 }));
    }
}

// The rows are W - 300 wide and end at H - 112 (354 + 254 = 608 = 720 - 112). They start at 354
// signed out and at 146 signed in. The wide field in code mode is W - 545, for example 615 at
// 1160.
TEST (MainLayout, SignInFieldsAndRowsAreaDependOnModeAndSession)
{
    const struct
    {
        int w, h;
        bool signedIn, codeMode;
        R identifier, secret, rows, card;
    } cases[] = {
        // The two fields share the row in password mode: (W - 572) / 2 each.
        { 980, 720, false, false, { 282, 245, 204, 42 }, { 498, 245, 204, 42 }, { 260, 354, 680, 254 }, { 260, 136, 680, 196 } },
        { 1160, 800, false, false, { 282, 245, 294, 42 }, { 588, 245, 294, 42 }, { 260, 354, 860, 334 }, { 260, 136, 860, 196 } },
        { 981, 720, false, false, { 282, 245, 204, 42 }, { 498, 245, 204, 42 }, { 260, 354, 681, 254 }, { 260, 136, 681, 196 } },
        // One wide field in the code modes.
        { 980, 720, false, true, { 282, 245, 435, 42 }, { 282, 245, 435, 42 }, { 260, 354, 680, 254 }, { 260, 136, 680, 196 } },
        { 1160, 800, false, true, { 282, 245, 615, 42 }, { 282, 245, 615, 42 }, { 260, 354, 860, 334 }, { 260, 136, 860, 196 } },
        // Signed in, the rows start right under the header and no card is painted.
        { 980, 720, true, false, { 282, 245, 204, 42 }, { 498, 245, 204, 42 }, { 260, 146, 680, 462 }, {} },
        { 1160, 800, true, true, { 282, 245, 615, 42 }, { 282, 245, 615, 42 }, { 260, 146, 860, 542 }, {} },
    };

    for (const auto& c : cases)
    {
        // The section is fixed to library, since it only moves the tab marker.
        const auto l = kvl::mainLayout (c.w, c.h, c.signedIn, c.codeMode, kvl::Section::library);
        SCOPED_TRACE (std::to_string (c.w) + "x" + std::to_string (c.h) + (c.signedIn ? " in" : " out") + (c.codeMode ? " code" : " password"));
        // At 981 the shared field stays 204, because (981 - 572) / 2 drops the odd pixel. The
        // secret field then starts at 282 + 204 + 12 = 498.
        EXPECT_EQ (show (l.identifierEditor), show (c.identifier));
        EXPECT_EQ (show (l.secretEditor), show (c.secret));
        EXPECT_EQ (show (l.rowsViewport), show (c.rows));
        // Signed in, the card is an empty rectangle, so nothing is painted.
        EXPECT_EQ (show (l.signInCard), show (c.card));
    }
}

// The flags are checked plus first, then club, then free; when all three are false the section is
// library.
TEST (MainLayout, TabMarkerFollowsTheSectionPrecedence)
{
    using S = kvl::Section;
    EXPECT_EQ (kvl::currentSection (true, true, true), S::plus);
    EXPECT_EQ (kvl::currentSection (false, true, true), S::club);
    EXPECT_EQ (kvl::currentSection (false, false, true), S::free);
    EXPECT_EQ (kvl::currentSection (false, false, false), S::library);

    // Each marker sits 6 px below its tab's top (library tab 184 gives 190), with 52 px between
    // markers as between tabs.
    const std::pair<S, int> markers[] = { { S::library, 190 }, { S::free, 242 }, { S::club, 294 }, { S::plus, 346 } };

    for (const auto& [section, y] : markers)

    {
        // The marker is 3 px wide at x 12 and 28 tall, the same for every section.
        EXPECT_EQ (show (kvl::mainLayout (1160, 800, true, false, section).tabMarker), show ({ 12, y, 3, 28 }));
    }
}

// Cards are 14 px narrower than the viewport (860 gives 846) and sit at running y offsets 0, 140,
// 296. The content is the taller of the card total and the viewport: 436 here, and 334 for one 140
// px card.
TEST (StackedCards, CardsStackByHeightAndContentNeverShorterThanViewport)
{
    auto stack = kvl::stackCards ({ 140, 156, 140 }, 860, 334);
    ASSERT_EQ (stack.cards.size(), 3u);
    EXPECT_EQ (show (stack.cards[0]), show ({ 0, 0, 846, 140 }));
    EXPECT_EQ (show (stack.cards[1]), show ({ 0, 140, 846, 156 }));
    EXPECT_EQ (show (stack.cards[2]), show ({ 0, 296, 846, 140 }));
    EXPECT_EQ (show (stack.content), show ({ 0, 0, 846, 436 }));

    stack = kvl::stackCards ({ 140 }, 860, 334);
    EXPECT_EQ (show (stack.content), show ({ 0, 0, 846, 334 }));

    // With no cards and a zero viewport the content is empty.
    stack = kvl::stackCards ({}, 0, 0);
    EXPECT_EQ (show (stack.content), show ({ 0, 0, 0, 0 }));
}

// The 560x444 card is centred: (1160 - 560) / 2 = 300 and (800 - 444) / 2 = 178. At 981x721
// integer division still gives 210 and 138.
TEST (SettingsLayout, CardIsCentredAndNarrowsOnlyBelow608Pixels)
{
    const struct
    {
        int w, h;
        R card, close, check, download, progress, glyph, scale;
    } cases[] = {
        { 1160, 800, { 300, 178, 560, 444 }, { 704, 560, 128, 40 }, { 328, 560, 252, 40 }, { 328, 498, 504, 40 }, { 328, 470, 504, 18 }, { 814, 192, 32, 32 }, { 548, 372, 140, 28 } },
        { 980, 720, { 210, 138, 560, 444 }, { 614, 520, 128, 40 }, { 238, 520, 252, 40 }, { 238, 458, 504, 40 }, { 238, 430, 504, 18 }, { 724, 152, 32, 32 }, { 458, 332, 140, 28 } },
        { 981, 721, { 210, 138, 560, 444 }, { 614, 520, 128, 40 }, { 238, 520, 252, 40 }, { 238, 458, 504, 40 }, { 238, 430, 504, 18 }, { 724, 152, 32, 32 }, { 458, 332, 140, 28 } },
        // Narrow views: the check button keeps a 12-pixel gap, then shrinks away.
        { 400, 300, { 24, -72, 352, 444 }, { 220, 310, 128, 40 }, { 52, 310, 156, 40 }, { 52, 248, 296, 40 }, { 52, 220, 296, 18 }, { 330, -58, 32, 32 }, { 272, 122, 76, 28 } },
        { 150, 408, { 24, -18, 102, 444 }, { 52, 364, 46, 40 }, { 52, 364, 0, 40 }, { 52, 302, 46, 40 }, { 52, 274, 46, 18 }, { 80, -4, 32, 32 }, { 272, 176, 0, 28 } },
    };

    // At 400 wide the card is 400 - 48 = 352, and y = (300 - 444) / 2 = -72 puts its top above the
    // view. Widths start to narrow below 560 + 48 = 608. At 150 the check button reaches zero
    // width.
    for (const auto& c : cases)
    {
        const auto l = kvl::settingsLayout (c.w, c.h);
        SCOPED_TRACE (std::to_string (c.w) + "x" + std::to_string (c.h));
        EXPECT_EQ (show (l.card), show (c.card));
        EXPECT_EQ (show (l.closeButton), show (c.close));
        EXPECT_EQ (show (l.checkButton), show (c.check));
        EXPECT_EQ (show (l.downloadButton), show (c.download));
        EXPECT_EQ (show (l.updateProgressBar), show (c.progress));
        EXPECT_EQ (show (l.scaleBox), show (c.scale));
        EXPECT_EQ (show (l.closeGlyph), show (c.glyph));
    }
}
