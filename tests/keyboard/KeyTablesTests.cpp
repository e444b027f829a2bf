/*
 * Table-driven tests of pure mappings. They cover key presses to main-window and player actions,
 * upper-case captions to the spoken sentence-case text, a display's scale factor to an offered
 * percent step, and a library entry to its card's spoken summary. Each test walks a table of input
 * and expected output. A failing row is reported with its input.
 */
#include "tests/ui/UiTestSupport.h"
#include "ui/Accessibility.h"
#include "ui/KeyShortcuts.h"
#include "ui/library/CardSpeech.h"
#include "ui/plus/PlayerKeys.h"
#include "ui/settings/ScaleChoice.h"

#include <gtest/gtest.h>

using juce::KeyPress;
using juce::ModifierKeys;
using kvl::test::installation;
using kvl::test::utf8;

namespace
{
// In JUCE, `commandModifier` is Cmd on macOS and Ctrl elsewhere, so the same table covers both
// platforms.
const auto command = ModifierKeys::commandModifier;
} // namespace

// Both letter cases of R give refresh. Any extra modifier, or a missing one, gives `none`.
TEST (KeyTables, MainWindowShortcuts)
{
    const std::pair<KeyPress, kvl::MainKey> cases[] = {
        { KeyPress ('r', command, 0), kvl::MainKey::refresh },
        { KeyPress ('R', command, 0), kvl::MainKey::refresh },
        { KeyPress (',', command, 0), kvl::MainKey::settings },
        { KeyPress (KeyPress::escapeKey), kvl::MainKey::close },
        { KeyPress (KeyPress::spaceKey), kvl::MainKey::press },
        // Near misses: the letter alone, other modifiers, Return (buttons
        // press themselves on it), Tab (the window's own).
        { KeyPress ('r'), kvl::MainKey::none },
        { KeyPress ('r', command | ModifierKeys::shiftModifier, 0), kvl::MainKey::none },
        { KeyPress ('r', ModifierKeys::altModifier, 0), kvl::MainKey::none },
        { KeyPress (','), kvl::MainKey::none },
        { KeyPress (KeyPress::spaceKey, command, 0), kvl::MainKey::none },
        { KeyPress (KeyPress::returnKey), kvl::MainKey::none },
        { KeyPress (KeyPress::tabKey), kvl::MainKey::none },
    };

    // The key's text description is streamed with a failing check, so the failing row can be
    // identified.
    for (const auto& [key, expected] : cases)
        EXPECT_EQ (kvl::mainKeyFor (key), expected) << key.getTextDescription();
}

// Player keys work without modifiers: the same key with Command or Shift gives `none`.
TEST (KeyTables, PlayerKeys)
{
    using kvl::plus::PlayerKey;
    const std::pair<KeyPress, PlayerKey> cases[] = {
        { KeyPress (KeyPress::spaceKey), PlayerKey::playPause },
        { KeyPress (KeyPress::leftKey), PlayerKey::back },
        { KeyPress (KeyPress::rightKey), PlayerKey::forward },
        { KeyPress (KeyPress::upKey), PlayerKey::louder },
        { KeyPress (KeyPress::downKey), PlayerKey::quieter },
        { KeyPress ('f'), PlayerKey::fullScreen },
        { KeyPress ('F'), PlayerKey::fullScreen },
        { KeyPress (KeyPress::escapeKey), PlayerKey::close },
        { KeyPress ('f', command, 0), PlayerKey::none },
        { KeyPress (KeyPress::leftKey, ModifierKeys::shiftModifier, 0), PlayerKey::none },
        { KeyPress ('g'), PlayerKey::none },
        { KeyPress (KeyPress::returnKey), PlayerKey::none },
    };

    for (const auto& [key, expected] : cases)
        EXPECT_EQ (kvl::plus::playerKeyFor (key), expected) << key.getTextDescription();
}

// Only all-capital captions are changed. The first letter stays upper case and the rest become
// lower case, accented letters included.
TEST (KeyTables, CaptionsAreSpokenInSentenceCase)
{
    const std::pair<const char*, const char*> cases[] = {
        { "INSTALL", "Install" },
        { "DOWNLOAD DEMO", "Download demo" },
        { "INICIAR SESIÓN", "Iniciar sesión" },
        { "VERSIÓN INSTALADA DESCONOCIDA", "Versión instalada desconocida" },
        { "TÉLÉCHARGER ET INSTALLER", "Télécharger et installer" },
        { "GÉRER L'ABONNEMENT", "Gérer l'abonnement" },
        { "ÜBERSICHT", "Übersicht" },
        // Mixed case and texts without letters stay as they are.
        { "Club PLUS", "Club PLUS" },
        { "View changes", "View changes" },
        { "100 %", "100 %" },
        { "", "" },
    };

    // Both sides go through `utf8` so the accented literals are compared as UTF-8 text.
    for (const auto& [caption, spoken] : cases)
        EXPECT_EQ (kvl::spokenCaption (utf8 (caption)), utf8 (spoken)) << caption;
}

// The offered steps are 100, 125, 150 and 200 percent. A factor exactly halfway between two steps
// goes to the higher one: 1.125 gives 125 and 1.75 gives 200, while 1.74 still gives 150. Factors
// outside the range are clamped: 3.0 gives 200 and 0.5 gives 100. Zero, NaN and infinity all fall
// back to 100, so infinity does not give 200.
TEST (KeyTables, TheDisplaysScaleChoosesTheNearestOfferedStep)
{
    const std::pair<double, int> cases[] = {
        { 1.0, 100 },
        { 1.25, 125 },
        { 1.5, 150 },
        { 2.0, 200 },
        { 1.1, 100 },
        { 1.125, 125 },
        { 1.74, 150 },
        { 1.75, 200 },
        { 3.0, 200 },
        { 0.5, 100 },
        { 0.0, 100 },
        { std::numeric_limits<double>::quiet_NaN(), 100 },
        { std::numeric_limits<double>::infinity(), 100 },
    };

    for (const auto& [factor, step] : cases)
        EXPECT_EQ (kvl::nearestScaleStep (factor), step) << factor;
}

TEST (KeyTables, ACardSaysWhatIsInstalledAndWhatIsOffered)
{
    // An unknown slug throws, so a mistyped slug fails the test instead of building a card for a
    // product that does not exist.
    const auto product = [] (const char* slug)
    {
        for (const auto& p : kvl::catalog())
            if (p.slug == slug)
                return p;

        throw std::runtime_error (slug);
    };

    const auto entry = [&] (const char* slug, const char* offered, std::vector<kvl::Installation> installed)
    {
        // The offered version goes into the entry's JSON as `current_version_macos`. An empty
        // string leaves the summary without any "available" part.
        return kvl::LibraryEntry { product (slug), kvl::test::json ((juce::String (R"({"current_version_macos":")") + offered + "\"}").toRawUTF8()), std::move (installed) };
    };

    const struct
    {
        kvl::LibraryEntry entry;
        const char *es, *en;
    } cases[] = {
        { entry ("tavrin-velmira", "3.0.19", { installation ("AU", "3.0.18"), installation ("VST3", "3.0.18") }),
          "Velmira, instalado 3.0.18, actualización a 3.0.19 disponible",
          "Velmira, installed 3.0.18, update to 3.0.19 available" },
        { entry ("tavrin-velmira", "3.0.19", { installation ("AU", "3.0.19") }),
          "Velmira, instalado 3.0.19, al día",
          "Velmira, installed 3.0.19, up to date" },
        { entry ("drumforge_pro", "1.0.54", {}),
          "Drumforge, no instalado, 1.0.54 disponible",
          "Drumforge, not installed, 1.0.54 available" },
        { entry ("drumforge_pro", "", {}), "Drumforge, no instalado", "Drumforge, not installed" },
        { entry ("tavrin-velmira", "3.0.19", { installation ("AU", "3.0.17"), installation ("VST3", "3.0.18") }),
          "Velmira, instalado 3.0.17 y 3.0.18, actualización a 3.0.19 disponible",
          "Velmira, installed 3.0.17 and 3.0.18, update to 3.0.19 available" },
        { entry ("tavrin-velmira", "3.0.19", { installation ("AU", "") }),
          "Velmira, instalado, versión desconocida",
          "Velmira, installed, version unknown" },
        { entry ("tavrin-velmira", "", { installation ("AU", "3.0.18") }), "Velmira, instalado 3.0.18", "Velmira, installed 3.0.18" },
        // The companion's standalone application counts for nothing, as in its state.
        { entry ("tavrin-velmira-fx", "3.0.19", { installation ("APP", "1.0.0") }),
          "Velmira FX, no instalado, 3.0.19 disponible",
          "Velmira FX, not installed, 3.0.19 available" },
    };

    // `cardSummary` gives the Spanish text when its second argument is true and the English text
    // when it is false.
    for (const auto& c : cases)
    {
        EXPECT_EQ (kvl::cardSummary (c.entry, true), utf8 (c.es));
        EXPECT_EQ (kvl::cardSummary (c.entry, false), utf8 (c.en));
    }
}
