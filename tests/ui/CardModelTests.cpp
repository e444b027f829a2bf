/*
 * Tests the library card model. Each test builds a LibraryEntry from a product, a JSON library
 * item and a list of installations. It passes the entry with a RowContext to describeCard and
 * checks the returned texts, colours and button flags. The helpers keep fixtures short: product
 * fills every URL field, entry defaults to a null item with no installations, and signedOut and
 * signedIn set only the language and sign-in flags. The last two tests cover sectionEntryOrder,
 * which returns index lists into the entry vector, and flagshipOwned.
 */
#include "UiTestSupport.h"
#include "ui/Palette.h"
#include "ui/library/CardModel.h"

#include <gtest/gtest.h>

using kvl::test::installation;
using kvl::test::json;
using kvl::test::utf8;

namespace
{
// Fills every field describeCard reads for links and pictures, so tests only need to vary slug,
// kind and name.
kvl::Product product (const char* slug, const char* kind, const char* name)
{
    kvl::Product p;
    p.slug = slug;
    p.kind = kind;
    p.name = name;
    p.boxImage = juce::String (name) + "-Box.png";
    p.storeUrl = "https://shop.example/" + juce::String (slug);
    // Comparing against a juce::String compares the kind by content, not by pointer. Only the
    // "free" kind gets an empty demo URL; the demo test clears the URL itself to reach the
    // disabled-demo branch.
    p.demoMacUrl = kind == juce::String ("free") ? juce::String() : "https://shop.example/demo/" + juce::String (slug);
    p.productUrl = "https://site.example/p/" + juce::String (slug);
    return p;
}

// The item is JSON text parsed by json. The default "null" stands for no server item, which is
// what most signed-out cases use.
kvl::LibraryEntry entry (kvl::Product p, const char* item = "null", std::vector<kvl::Installation> installed = {})
{
    // The braces follow LibraryEntry's field order: product, parsed item, installations.
    return { std::move (p), json (item), std::move (installed) };
}

// Every other RowContext field keeps its default. Spanish defaults to true, so most expectations
// are Spanish strings.
kvl::RowContext signedOut (bool spanish = true)
{
    kvl::RowContext c;
    c.spanish = spanish;
    return c;
}

kvl::RowContext signedIn (bool spanish = true)
{
    // Built on signedOut so the two contexts differ only in the signedIn flag.
    auto c = signedOut (spanish);
    c.signedIn = true;
    return c;
}

// Holds the expected visible and enabled flags, so each expectation reads as { visible, enabled }.
struct Shown
{
    bool visible, enabled;
};

// The name is streamed into each failure message so a failure says which button it was. A null
// text skips the caption check for buttons whose caption the test does not fix.
void expectButton (const kvl::CardButton& b, const char* text, Shown shown, const char* name)
{
    EXPECT_EQ (b.visible, shown.visible) << name;
    EXPECT_EQ (b.enabled, shown.enabled) << name;

    if (text != nullptr)

    {
        // utf8 turns the expected literal into a juce::String, so accented captions compare as
        // UTF-8 rather than as raw bytes.
        EXPECT_EQ (b.text, utf8 (text)) << name;
    }
}
} // namespace

// A signed-out, uninstalled full product offers purchase, demo and product page. The product URL
// gains the language suffix taken from the Spanish context.
TEST (LibraryCard, SignedOutFullProductOffersPurchaseAndDemo)
{
    const auto m = kvl::describeCard (entry (product ("tavrin-solenne", "full", "Solenne")), signedOut());

    EXPECT_EQ (m.badge, "PRO");
    EXPECT_EQ (m.ownershipLine, "Inicia sesión para consultar compras");
    EXPECT_EQ (m.versionLine, utf8 ("Sin instalación detectada"));
    EXPECT_EQ (m.status, "NO INSTALADO");
    EXPECT_EQ (m.statusColour, kvl::palette::muted);
    expectButton (m.buy, "COMPRAR", { true, true }, "buy");
    expectButton (m.demo, "DESCARGAR DEMO", { true, true }, "demo");
    expectButton (m.view, "VER PRODUCTO", { true, true }, "view");
    // Visibility and enabling are independent: the hidden install button stays enabled, while the
    // hidden primary button is also disabled.
    expectButton (m.install, nullptr, { false, true }, "install");
    expectButton (m.primary, nullptr, { false, false }, "primary");
    expectButton (m.changes, nullptr, { false, true }, "changes");
    EXPECT_EQ (m.buy.colour, kvl::palette::accent);
    EXPECT_EQ (m.buy.textColour, kvl::palette::bg);
    EXPECT_EQ (m.productUrl, "https://site.example/p/tavrin-solenne?lang=es");
}

// Owned, with AU at 2.0.3 below the server's 2.1.0, so the status is the update. The VST3 install
// with an empty version does not hide it.
TEST (LibraryCard, OwnedProductWithOlderInstallOffersTheUpdate)
{
    const auto m = kvl::describeCard (entry (product ("tavrin-solenne", "full", "Solenne"),
                                             R"({"owned": true, "current_version": "2.1.0", "release_notes": "Faster"})",
                                             { installation ("AU", "2.0.3"), installation ("VST3", "") }),
                                      signedIn (false));

    EXPECT_EQ (m.badge, "OWNED");
    EXPECT_EQ (m.ownershipLine, "");
    // Each installation shows as format and version, or "unknown version" when the version is
    // empty. The installations are joined by the separator, then the available server version
    // follows after a bar.
    EXPECT_EQ (m.versionLine, utf8 ("AU 2.0.3   \xc2\xb7   VST3 unknown version   |   Available 2.1.0"));
    EXPECT_EQ (m.status, "UPDATE AVAILABLE");
    EXPECT_EQ (m.statusColour, kvl::palette::outdatedRed);
    expectButton (m.install, "UPDATE", { true, true }, "install");
    EXPECT_EQ (m.install.colour, kvl::palette::outdatedRed);
    EXPECT_EQ (m.install.textColour, kvl::palette::bg);
    EXPECT_FALSE (m.fromClub);
    expectButton (m.buy, nullptr, { false, true }, "buy");
    expectButton (m.demo, nullptr, { false, true }, "demo");
    expectButton (m.changes, "View changes", { true, true }, "changes");
    EXPECT_EQ (m.notes, "Faster");
    // The notes title is the product name and the available version.
    EXPECT_EQ (m.notesTitle, utf8 ("Solenne \xc2\xb7 2.1.0"));
    EXPECT_EQ (m.productUrl, "https://site.example/p/tavrin-solenne?lang=en");
}

// A table of install states for an owned full product in Spanish. No installation gives install in
// accent. An equal version gives reinstall in green. A missing server version gives reinstall with
// the unchecked status. An empty installed version gives the unknown-version status. An older
// version gives the update in red.
TEST (LibraryCard, InstallButtonFollowsInstallState)
{
    const struct
    {
        std::vector<kvl::Installation> installed;
        const char* item;
        const char* text;
        const char* status;
        juce::Colour colour;
    } cases[] = {
        { {}, R"({"owned": true, "current_version": "1.0"})", "INSTALAR", "NO INSTALADO", kvl::palette::accent },
        { { installation ("AU", "1.0") }, R"({"owned": true, "current_version": "1.0"})", "REINSTALAR", "AL DÍA", kvl::palette::currentGreen },
        { { installation ("AU", "1.0") }, R"({"owned": true})", "REINSTALAR", "INSTALADO · VERSIÓN DISPONIBLE SIN CONSULTAR", kvl::palette::accent },
        { { installation ("AU", "") }, R"({"owned": true, "current_version": "1.0"})", "REINSTALAR", "VERSIÓN INSTALADA DESCONOCIDA", kvl::palette::accent },
        { { installation ("AU", "0.9") }, R"({"owned": true, "current_version": "1.0"})", "ACTUALIZAR", "ACTUALIZACIÓN DISPONIBLE", kvl::palette::outdatedRed },
    };

    for (const auto& c : cases)
    {
        const auto m = kvl::describeCard (entry (product ("tavrin-solenne", "full", "Solenne"), c.item, c.installed), signedIn());
        EXPECT_EQ (m.install.text, utf8 (c.text));
        EXPECT_EQ (m.status, utf8 (c.status));
        // The expected caption is streamed into the message to tell which row failed.
        EXPECT_EQ (m.install.colour, c.colour) << c.text;
        // The install button is visible in every row, whatever the state.
        EXPECT_TRUE (m.install.visible);
    }
}

// The companion, with the flagship owned: it is included, badged with the flagship's name and
// offered as a package download, not through Club. Its APP installation is ignored, so it reads as
// not installed.
TEST (LibraryCard, CompanionIncludedWithTheFlagshipIgnoresItsStandaloneApp)
{
    auto context = signedIn (false);
    context.flagshipOwned = true;

    const auto m = kvl::describeCard (entry (product ("tavrin-velmira-fx", "full", "Velmira FX"),
                                             R"({"owned": false, "current_version": "3.0.18"})",
                                             { installation ("APP", "1.0") }),
                                      context);

    EXPECT_EQ (m.badge, "VELMIRA");
    EXPECT_EQ (m.ownershipLine, "Included with Velmira");
    EXPECT_EQ (m.status, "NOT INSTALLED"); // the standalone app does not count
    expectButton (m.primary, "DOWNLOAD", { true, true }, "primary");
    EXPECT_EQ (m.primaryAction, kvl::PrimaryAction::downloadPackage);
    EXPECT_FALSE (m.primaryFromClub);
    expectButton (m.install, nullptr, { true, true }, "install");
    expectButton (m.buy, nullptr, { false, true }, "buy");
}

// Neither flagship nor Club: the companion offers no primary, install or buy button.
TEST (LibraryCard, CompanionWithoutFlagshipOrClubCannotBeInstalled)
{
    const auto m = kvl::describeCard (entry (product ("tavrin-velmira-fx", "full", "Velmira FX"), R"({"owned": false})"), signedIn());

    EXPECT_EQ (m.badge, "PRO");
    EXPECT_EQ (m.ownershipLine, "Incluido al comprar Velmira o con Club");
    EXPECT_FALSE (m.primary.visible);
    EXPECT_FALSE (m.install.visible);
    EXPECT_FALSE (m.buy.visible); // the companion is never sold on its own
}

// The Club list names the product, but the data is stale, so it counts for nothing: no install,
// and purchase is offered. Once the data is fresh, the same entry becomes a Club card, installs
// from Club and hides buy. The companion through Club sets primaryFromClub instead.
TEST (LibraryCard, ClubInclusionNeedsCurrentClubData)
{
    auto context = signedIn();
    context.clubProducts = json (R"(["tavrin-solenne", "tavrin-velmira-fx"])");
    const auto solenne = entry (product ("tavrin-solenne", "full", "Solenne"), R"({"owned": false})");

    // The same context and entry are reused, so clubFresh is the only change between the two
    // calls.
    context.clubFresh = false;
    auto m = kvl::describeCard (solenne, context);
    EXPECT_EQ (m.badge, "PRO");
    EXPECT_EQ (m.ownershipLine, "Sin compra asociada");
    EXPECT_FALSE (m.install.visible);
    EXPECT_TRUE (m.buy.visible);

    context.clubFresh = true;
    m = kvl::describeCard (solenne, context);
    EXPECT_EQ (m.badge, "CLUB");
    EXPECT_EQ (m.ownershipLine, "Incluido en Club");
    EXPECT_TRUE (m.install.visible);
    EXPECT_TRUE (m.fromClub);
    EXPECT_FALSE (m.buy.visible);

    const auto companion = kvl::describeCard (entry (product ("tavrin-velmira-fx", "full", "Velmira FX"), R"({"owned": false})"), context);
    EXPECT_EQ (companion.badge, "CLUB");
    EXPECT_EQ (companion.ownershipLine, "Incluido en Club");
    EXPECT_TRUE (companion.primaryFromClub);
}

// The flagship's ownership line always mentions the companion. When owned, the ownership text
// itself is empty, so the mention stands alone without a separator.
TEST (LibraryCard, FlagshipMentionsItsCompanion)
{
    const auto flagship = product ("tavrin-velmira", "full", "Velmira");
    const auto owned = kvl::describeCard (entry (flagship, R"({"owned": true})"), signedIn());
    EXPECT_EQ (owned.badge, "COMPRA");

    // The separator only ever stands between two texts.
    const std::pair<kvl::CardModel, const char*> cases[] = {
        { owned, "Incluye Velmira FX" },
        { kvl::describeCard (entry (flagship, R"({"owned": false})"), signedIn()), "Sin compra asociada \xc2\xb7 Incluye Velmira FX" },
        { kvl::describeCard (entry (flagship), signedOut()), "Inicia sesi\xc3\xb3n para consultar compras \xc2\xb7 Incluye Velmira FX" },
    };

    for (const auto& [model, line] : cases)
        EXPECT_EQ (model.ownershipLine, utf8 (line));
}

// Signed out, the free product shows a disabled download and no install. Signed in, with English,
// both are enabled and the primary downloads the package.
TEST (LibraryCard, FreeProductDownloadsOnlyWhenSignedIn)
{
    const auto free = entry (product ("kvl-levelscope", "free", "LevelScope"));

    auto m = kvl::describeCard (free, signedOut());
    EXPECT_EQ (m.badge, "GRATIS");
    EXPECT_EQ (m.ownershipLine, "Gratuito. Inicia sesión para descargar y actualizar");
    expectButton (m.primary, "DESCARGAR", { true, false }, "primary signed out");
    EXPECT_FALSE (m.install.visible);

    m = kvl::describeCard (free, signedIn (false));
    EXPECT_EQ (m.badge, "FREE");
    EXPECT_EQ (m.ownershipLine, "Free. Download authorized by your TAVRIN account");
    expectButton (m.primary, "DOWNLOAD", { true, true }, "primary signed in");
    EXPECT_EQ (m.primaryAction, kvl::PrimaryAction::downloadPackage);
    expectButton (m.install, "INSTALL", { true, true }, "install");
}

// A demo's primary opens the demo page, in accent, and the demo is never offered for sale. Without
// a demo URL the same button stays visible but is disabled, in field and muted colours.
TEST (LibraryCard, DemoPrimaryOpensTheDemoPageOrIsDisabledWithout)
{
    auto demo = product ("tavrin-solenne-demo", "demo", "Solenne Demo");
    auto m = kvl::describeCard (entry (demo), signedOut());
    EXPECT_EQ (m.badge, "DEMO");
    EXPECT_EQ (m.ownershipLine, utf8 ("Uso gratuito o de evaluación."));
    expectButton (m.primary, "DESCARGAR DEMO", { true, true }, "primary");
    EXPECT_EQ (m.primaryAction, kvl::PrimaryAction::openDemo);
    EXPECT_EQ (m.primary.colour, kvl::palette::accent);
    EXPECT_FALSE (m.buy.visible); // only full products are sold

    // Empties the demo URL; every other field of the demo product stays as before.
    demo.demoMacUrl = {};
    m = kvl::describeCard (entry (demo), signedOut());
    expectButton (m.primary, "DESCARGAR DEMO", { true, false }, "primary without page");
    EXPECT_EQ (m.primary.colour, kvl::palette::field);
    EXPECT_EQ (m.primary.textColour, kvl::palette::muted);
}

// Busy must disable all six buttons, whatever the card: free, owned with notes, unowned full, and
// demo.
TEST (LibraryCard, EveryButtonIsDisabledWhileBusy)
{
    auto context = signedIn();
    context.busy = true;

    for (const auto& e : { entry (product ("kvl-levelscope", "free", "LevelScope")),
                           entry (product ("tavrin-solenne", "full", "Solenne"), R"({"owned": true, "release_notes": "Faster"})"),
                           entry (product ("tavrin-solenne", "full", "Solenne")),
                           entry (product ("tavrin-solenne-demo", "demo", "Solenne Demo")) })
    {
        const auto m = kvl::describeCard (e, context);

        // Pointers to the model's buttons let one loop check each of them. Slug and caption in the
        // message identify a failing button.
        for (const auto* b : { &m.primary, &m.install, &m.buy, &m.demo, &m.view, &m.changes })
        {
            EXPECT_FALSE (b->enabled) << e.product.slug << " " << b->text;
        }
    }
}

// A product carrying only slug, name and kind is treated as known only from the server. View and
// buy are hidden. With empty release_notes, the update_highlights become the notes, each followed
// by a newline, and the changes button shows.
TEST (LibraryCard, ServerOnlyProductAndOtherKinds)
{
    kvl::Product unknown;
    unknown.slug = "mystery";
    unknown.name = "Mystery";
    unknown.kind = "full";

    auto m = kvl::describeCard (entry (unknown, R"({"release_notes": "", "update_highlights": ["One", "Two"]})"), signedIn (false));
    EXPECT_EQ (m.ownershipLine, utf8 ("Server catalog product \xc2\xb7 Local profile pending"));
    EXPECT_FALSE (m.view.visible);
    EXPECT_FALSE (m.buy.visible);
    EXPECT_EQ (m.notes, "One\nTwo\n");
    EXPECT_TRUE (m.changes.visible);

    // An unknown kind, even when owned, gets the PRO badge, a disabled download in field colour
    // and no install.
    unknown.kind = "bundle";
    m = kvl::describeCard (entry (unknown, R"({"owned": true})"), signedIn (false));
    EXPECT_EQ (m.badge, "PRO");
    expectButton (m.primary, "DOWNLOAD", { true, false }, "primary of an unknown kind");
    EXPECT_EQ (m.primary.colour, kvl::palette::field);
    EXPECT_FALSE (m.install.visible);
}

// Indices refer to the entry vector. false gives the full product and the installed demo (0, 3).
// true gives the free products first (2, 4), then the uninstalled demos in order (1, 5).
TEST (LibrarySections, FreeProductsFirstAndInstalledDemosMoveToTheLibrary)
{
    const std::vector<kvl::LibraryEntry> entries {
        entry (product ("full-a", "full", "A")),
        entry (product ("demo-b", "demo", "B")),
        entry (product ("free-c", "free", "C")),
        entry (product ("demo-d", "demo", "D"), "null", { installation ("VST3", "1.0") }),
        entry (product ("free-e", "free", "E")),
        entry (product ("demo-f", "demo", "F")),
    };

    EXPECT_EQ (kvl::sectionEntryOrder (entries, false), (std::vector<int> { 0, 3 }));
    EXPECT_EQ (kvl::sectionEntryOrder (entries, true), (std::vector<int> { 2, 4, 1, 5 }));
}

// With two entries for the flagship slug, only the first one's owned flag counts. An owned entry
// with another slug does not make the flagship owned.
TEST (LibrarySections, FlagshipOwnershipIsReadFromItsFirstEntry)
{
    EXPECT_TRUE (kvl::flagshipOwned ({ entry (product ("tavrin-velmira", "full", "V"), R"({"owned": true})"),
                                       entry (product ("tavrin-velmira", "full", "V"), R"({"owned": false})") }));
    EXPECT_FALSE (kvl::flagshipOwned ({ entry (product ("tavrin-velmira", "full", "V"), R"({"owned": false})"),
                                        entry (product ("tavrin-velmira", "full", "V"), R"({"owned": true})") }));
    EXPECT_FALSE (kvl::flagshipOwned ({ entry (product ("other", "full", "O"), R"({"owned": true})") }));
}
