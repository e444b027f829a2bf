/*
 * Runs the preview program as a child process for each render option and checks what it prints,
 * its exit code, the size of the PNG it writes and chosen pixels. PreviewProgram supplies a
 * scratch root and a shots folder, can install the flagship in a given version, and render returns
 * a PreviewRun. expectRun checks one run against an Expected row, sameImage compares two images
 * pixel by pixel, and filesUnder lists a folder's contents so a test can prove nothing else was
 * written.
 */
#include "PreviewRun.h"
#include "ui/MainLayout.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
using kvl::test::PreviewProgram;
using kvl::test::PreviewRun;

// The expected Spanish output; the accented letter is written as UTF-8 bytes and read with
// fromUTF8. Each line ends in a newline, unlike the output of settingsPreviewLines.
const juce::String spanishSettings = juce::String::fromUTF8 ("settings-name=KVL Software Center\n"
                                                             "settings-version=0.2.5\n"
                                                             "settings-system=macOS\n"
                                                             "settings-notice=Pulsa Buscar actualizaciones para consultar la versi\xc3\xb3n oficial.\n");

const juce::String englishSettings = "settings-name=KVL Software Center\n"
                                     "settings-version=0.2.5\n"
                                     "settings-system=macOS\n"
                                     "settings-notice=Use Check for updates to check the official version.\n";

// option labels the trace, output is the exact printed text, and height is the image height; the
// width is always checked against 1160.
struct Expected
{
    const char* option;
    juce::String output;
    int exitCode;
    int height;
};

void expectRun (const PreviewRun& run, const Expected& expected)
{
    SCOPED_TRACE (expected.option);
    // If the run timed out, it carries neither an exit code nor an image, so the checks stop here.
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.output, expected.output);
    EXPECT_EQ (run.exitCode, expected.exitCode);
    ASSERT_TRUE (run.image.isValid());
    EXPECT_EQ (run.image.getWidth(), 1160);
    EXPECT_EQ (run.image.getHeight(), expected.height);
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes differ; otherwise every pixel is compared.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

juce::StringArray filesUnder (const juce::File& folder)
{
    juce::StringArray names;

    // Lists files and folders recursively, each as a path relative to the folder.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));

    // A case-sensitive sort makes the result independent of the directory order.
    names.sort (false);
    return names;
}
} // namespace

// On a computer without the flagship, the update checks fail; every other
// option renders and passes, and nothing but the PNGs is written.
TEST (PreviewProgram, EveryOptionOnAComputerWithoutTheFlagship)
{
    PreviewProgram program;

    // The four update options fail with exit code 2 when the flagship is absent. Club rows render
    // 1700 pixels tall and all others 800.
    const Expected cases[] = {
        { "--render", {}, 0, 800 },
        { "--render-updates", "Velmira actual installed metadata / 3.0.18 release fixture: FAIL\n", 2, 800 },
        { "--render-updates-offline", "Velmira actual installed metadata / server unavailable: FAIL\n", 2, 800 },
        { "--render-updates-club", "Club Velmira actual installed metadata / release fixture: FAIL\n", 2, 1700 },
        { "--render-updates-club-offline", "Club Velmira actual installed metadata / server unavailable: FAIL\n", 2, 1700 },
        { "--render-fx-club", "Velmira FX Club interface PASS\n", 0, 800 },
        { "--render-fx-purchase", "Velmira FX Velmira purchase interface PASS\n", 0, 800 },
        { "--render-settings", spanishSettings, 0, 800 },
        { "--render-settings-en", englishSettings, 0, 800 },
        { "--render-settings-check", spanishSettings, 0, 800 },
        { "--render-plus", {}, 0, 800 },
        { "--render-club", {}, 0, 1700 },
        { "--render-explore", {}, 0, 800 },
        { "--render-free", {}, 0, 800 },
    };

    for (const auto& expected : cases)
        expectRun (program.render (expected.option), expected);

    // The scratch root stays empty, while the shots folder holds exactly one PNG per case,
    // fourteen in all.
    EXPECT_EQ (filesUnder (program.root.folder()), juce::StringArray());
    EXPECT_EQ (filesUnder (program.shots).size(), (int) std::size (cases));
}

// The update previews read the installed version for real: they pass only
// with the flagship installed in the fixture's version.
TEST (PreviewProgram, UpdatePreviewsReadTheInstalledFlagship)
{
    // Each row holds the installed version, the option, the expected line and the exit code. Only
    // version 3.0.18 passes, whether online or offline.
    const std::tuple<const char*, const char*, const char*, int> cases[] = {
        { "3.0.18", "--render-updates", "Velmira actual installed metadata / 3.0.18 release fixture: PASS\n", 0 },
        { "3.0.18", "--render-updates-club", "Club Velmira actual installed metadata / release fixture: PASS\n", 0 },
        { "3.0.18", "--render-updates-club-offline", "Club Velmira actual installed metadata / server unavailable: PASS\n", 0 },
        { "3.0.19", "--render-updates-club", "Club Velmira actual installed metadata / release fixture: FAIL\n", 2 },
        { "3.0.18", "--render-updates-offline", "Velmira actual installed metadata / server unavailable: PASS\n", 0 },
        { "3.0.17", "--render-updates", "Velmira actual installed metadata / 3.0.18 release fixture: FAIL\n", 2 },
        { "3.0.17", "--render-updates-offline", "Velmira actual installed metadata / server unavailable: FAIL\n", 2 },
        { "3.0.19", "--render-updates", "Velmira actual installed metadata / 3.0.18 release fixture: FAIL\n", 2 },
    };

    for (const auto& [version, option, line, exitCode] : cases)
    {
        SCOPED_TRACE (version);
        // A fresh program for each row keeps one row's install from carrying into the next.
        PreviewProgram program ("es_ES.UTF-8");
        program.installFlagship (version);
        // The height is 1700 when the option contains "club" and 800 otherwise.
        expectRun (program.render (option), { option, line, exitCode, juce::String (option).contains ("club") ? 1700 : 800 });
    }
}

// Without a usable catalogue file the PLUS section is shown empty, with no
// error and no line printed.
TEST (PreviewProgram, PlusPreviewWithoutAUsableCatalogueIsEmpty)
{
    PreviewProgram program;
    const auto plain = program.render ("--render-plus");
    ASSERT_TRUE (plain.image.isValid());

    // A truncated JSON file, named with a fresh UUID. It sits beside the shots folder rather than
    // in it, so it is deleted by hand at the end.
    const auto notJson = program.shots.getSiblingFile ("kvl-preview-not-json-" + juce::Uuid().toDashedString());
    notJson.replaceWithText ("{\"videos\": [");
    // This path is never created.
    const auto missing = notJson.getSiblingFile ("kvl-preview-missing-" + juce::Uuid().toDashedString());

    // An empty value, a missing file and an unparsable file must each render exactly like the
    // plain run.
    for (const auto& value : { juce::String(), missing.getFullPathName(), notJson.getFullPathName() })
    {
        SCOPED_TRACE (value);
        // The variable is set only for this iteration's render.
        kvl::test::ScopedEnvironment fixture ("KVL_PLUS_PREVIEW_JSON", value.toRawUTF8());
        const auto run = program.render ("--render-plus");
        expectRun (run, { "--render-plus", {}, 0, 800 });
        EXPECT_TRUE (sameImage (run.image, plain.image));
    }

    notJson.deleteFile();
}

// A catalogue file the parser accepts shows its videos as cards, the first
// one with its play button in the accent colour where the empty section has
// nothing.
TEST (PreviewProgram, PlusPreviewShowsTheCataloguesVideosAsCards)
{
    PreviewProgram program;
    const auto plain = program.render ("--render-plus");
    ASSERT_TRUE (plain.image.isValid());

    const auto catalogue = program.shots.getSiblingFile ("kvl-preview-catalogue-" + juce::Uuid().toDashedString());
    catalogue.replaceWithText (R"({"schema_version": 1, "videos": [
        {"id": "5f1d7c0a9b3e4f2a8c6d1e0b", "title": "Velmira: primeros pasos", "description": "Osciladores y filtros.",
         "preferred_codec": "h264", "categories": ["Velmira"], "duration_seconds": 754, "thumbnail_available": true},
        {"id": "5f1d7c0a9b3e4f2a8c6d1e0c", "title": "Drumforge", "description": "",
         "preferred_codec": "auto", "categories": ["Drumforge"], "duration_seconds": 61, "thumbnail_available": false}]})");

    kvl::test::ScopedEnvironment fixture ("KVL_PLUS_PREVIEW_JSON", catalogue.getFullPathName().toRawUTF8());
    const auto run = program.render ("--render-plus");
    expectRun (run, { "--render-plus", {}, 0, 800 });
    EXPECT_FALSE (sameImage (run.image, plain.image));

    // In the card run, red exceeds blue by more than 0x60 at this point, while in the plain run
    // red stays below blue plus 0x20.
    const auto play = run.image.getPixelAt (1010, 452);
    EXPECT_GT (play.getRed(), play.getBlue() + 0x60);
    const auto empty = plain.image.getPixelAt (1010, 452);
    EXPECT_LT (empty.getRed(), empty.getBlue() + 0x20);

    // The first video card stands at (260, 287): its thumbnail frame at
    // (18, 26, 236, 133) and its "CLUB PLUS" badge in (22, 166, 210, 22).
    for (const auto& [x, y] : { std::pair { 285, 320 }, std::pair { 300, 430 } })
        EXPECT_EQ (run.image.getPixelAt (x, y).getARGB(), 0xff0b1015u) << x << ", " << y;

    // Scans rows 453 to 474 and columns 282 to 491, counting pixels of the exact accent colour;
    // more than ten are enough to show the badge is drawn.
    int badgePixels = 0;
    for (int y = 287 + 166; y < 287 + 166 + 22; ++y)
        for (int x = 260 + 22; x < 260 + 22 + 210; ++x)
            if (run.image.getPixelAt (x, y).getARGB() == 0xffff792bu)
                ++badgePixels;
    EXPECT_GT (badgePixels, 10);

    catalogue.deleteFile();
}

// The Club preview shows the whole section; the plans compare the two
// prices in two panels, the Club PLUS one outlined in the accent colour.
TEST (PreviewProgram, ClubPreviewShowsThePlanPanels)
{
    PreviewProgram program;
    const auto run = program.render ("--render-club");
    ASSERT_TRUE (run.image.isValid());
    ASSERT_EQ (run.image.getHeight(), 1700);

    // The same layout function supplies the viewport, so the panel positions follow any change to
    // the layout.
    const auto viewport = kvl::mainLayout (1160, 1700, false, false, kvl::Section::club).rowsViewport;
    const int top = viewport.getY() + 156; // below the subscription card
    const int left = viewport.getX();
    // Two panels share the viewport width less 14 pixels and a 12-pixel gap; for example, a width
    // of 900 gives (900 - 26) / 2 = 437.
    const int half = (viewport.getWidth() - 14 - 12) / 2;

    EXPECT_EQ (run.image.getPixelAt (left + 10, top + 120), kvl::palette::panel);
    EXPECT_EQ (run.image.getPixelAt (left + half + 22, top + 120), kvl::palette::panel);
    // The Club PLUS panel's left edge lies just past the gap. Its red must beat both the Club
    // panel's edge and its own blue.
    const auto plusEdge = run.image.getPixelAt (left + half + 12, top + 70);
    const auto clubEdge = run.image.getPixelAt (left, top + 70);
    EXPECT_GT (plusEdge.getRed(), clubEdge.getRed() + 0x10);
    EXPECT_GT (plusEdge.getRed(), plusEdge.getBlue() + 0x20);
}
