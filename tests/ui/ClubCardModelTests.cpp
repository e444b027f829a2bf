/*
 * Tests describeClubSection. Given a ClubContext that holds the server's club state as JSON, plus
 * library entries and catalog products, it returns one ClubCardModel per listed product, a PLUS
 * card and a no-plugins card. current() builds a fresh, signed-in context whose plan lists three
 * slugs and two exclusive content names. Tests edit its state object to cover missing or malformed
 * fields. cardOf runs the section for a single product and checks that exactly one card results.
 */
#include "UiTestSupport.h"
#include "ui/Palette.h"
#include "ui/club/ClubSectionModel.h"

#include <gtest/gtest.h>

using kvl::UiLanguage;
using kvl::test::installation;
using kvl::test::json;
using kvl::test::utf8;
namespace palette = kvl::palette;

namespace
{
// Sets only what the club cards read. The kind defaults to "full" because the demo is the only
// fixture of another kind.
kvl::Product product (const char* slug, const char* name, const char* kind = "full")
{
    kvl::Product p;
    p.slug = slug;
    p.name = name;
    p.kind = kind;
    p.boxImage = juce::String (name) + "-Box.png";
    return p;
}

// Fixtures: the flagship, its companion and one more plugin are in the plan; the bundle and the
// demo are catalog products the section must skip.
const auto velmira = product ("tavrin-velmira", "Velmira");
const auto companion = product ("tavrin-velmira-fx", "Velmira FX");
const auto bundle = product ("tavrin-kvl-bundle", "KVL Bundle FX");
const auto orvane = product ("tavrin-kvl-orvane", "KVL Orvane");
const auto demo = product ("tavrin-kvl-orvane-demo", "KVL Orvane Demo", "demo");

// The plan name is spliced into the JSON text. The products array leaves out the bundle and the
// demo slugs.
kvl::ClubContext current (const char* plan = "club")
{
    kvl::ClubContext c;
    c.state = json ((R"({"available":true,"plan":")" + juce::String (plan)
                     + R"(","products":["tavrin-velmira","tavrin-velmira-fx","tavrin-kvl-orvane"],
                         "exclusive_content":[{"name":"Presets A"},{"name":"Tutorials B"}]})")
                        .toRawUTF8());
    // Both flags are set, so a context from current() passes the freshness and sign-in checks
    // unless a test changes it.
    c.fresh = c.signedIn = true;
    return c;
}

/** The card of the one product, built with the given installations and library item. */
kvl::ClubCardModel cardOf (const kvl::Product& p, std::vector<kvl::Installation> installed, const char* item, const kvl::ClubContext& c = current())
{
    // The single entry sits at index 0, which is why every card from cardOf expects entryIndex 0.
    const std::vector<kvl::LibraryEntry> entries { { p, json (item), std::move (installed) } };
    const auto section = kvl::describeClubSection (c, entries, { p });
    // EXPECT rather than ASSERT because the helper returns a value. The default model keeps the
    // caller's checks running when the count is wrong.
    EXPECT_EQ (section.products.size(), 1u);
    return section.products.empty() ? kvl::ClubCardModel() : section.products.front();
}

// offered carries a macOS version and notes. unknownOffer has an empty version, which the cards
// treat as "available version not received".
const char* const offered = R"({"current_version_macos":"3.0.18","release_notes":"Fixes."})";
const char* const unknownOffer = R"({"current_version_macos":""})";
} // namespace

// A table of install combinations. Two differing installed versions are joined with " / " and
// equal ones collapse into one. Any known older version makes the update the status, even beside
// an unknown one. For the companion, the APP installation is ignored for install state and is
// named in an accent footnote only when it is older than the available version.
TEST (ClubProductCard, InstallStateSubtitleStatusAndCaption)
{
    const auto au = [] (const char* v)
    { return installation ("AU", v, "/Library/Audio/Plug-Ins/Components/Velmira.component"); };
    const auto vst3 = [] (const char* v)
    { return installation ("VST3", v); };
    const auto app = [] (const char* v)
    { return installation ("APP", v, "/Applications/Velmira FX.app"); };

    const struct
    {
        kvl::Product product;
        std::vector<kvl::Installation> installed;
        const char* item;
        const char* subtitle;
        const char* status;
        juce::Colour colour;
        const char* caption;
        const char* footnote;
    } cases[] = {
        { velmira, {}, offered, "Available 3.0.18", "NOT INSTALLED", palette::accent, "DOWNLOAD AND INSTALL", "" },
        { velmira, {}, unknownOffer, "", "NOT INSTALLED", palette::accent, "DOWNLOAD AND INSTALL", "" },
        { velmira, { au ("3.0.18"), vst3 ("3.0.18") }, offered, "Installed 3.0.18  ·  Available 3.0.18", "UP TO DATE", palette::currentGreen, "REINSTALL", "" },
        { velmira, { vst3 ("3.0.20"), au ("3.0.10") }, offered, "Installed 3.0.10 / 3.0.20  ·  Available 3.0.18", "UPDATE AVAILABLE", palette::outdatedRed, "UPDATE", "" },
        { velmira, { vst3 ("3.1b"), au ("3.1A") }, unknownOffer, "Installed 3.1A / 3.1b", "AVAILABLE VERSION NOT RECEIVED", palette::accent, "REINSTALL", "" },
        { velmira, { vst3 ("") }, offered, "Installed VERSION UNKNOWN  ·  Available 3.0.18", "VERSION UNKNOWN", palette::accent, "REINSTALL", "" },
        // A known older version still makes the update the news.
        { velmira, { vst3 (""), au ("3.0.1") }, offered, "Installed 3.0.1  ·  Available 3.0.18", "UPDATE AVAILABLE", palette::outdatedRed, "UPDATE", "" },
        { velmira, { vst3 (""), au ("3.0.18") }, offered, "Installed 3.0.18  ·  Available 3.0.18", "VERSION UNKNOWN", palette::accent, "REINSTALL", "" },
        { velmira, { au ("3.0.18") }, unknownOffer, "Installed 3.0.18", "AVAILABLE VERSION NOT RECEIVED", palette::accent, "REINSTALL", "" },
        // The companion's standalone application is not the effect.
        { companion, { app ("1.0.0") }, R"({"current_version_macos":"1.2.0"})", "Available 1.2.0", "NOT INSTALLED", palette::accent, "DOWNLOAD AND INSTALL", "Standalone app 1.0.0: separate update." },
        { companion, { app ("1.0.0"), vst3 ("1.2.0") }, R"({"current_version_macos":"1.2.0"})", "Installed 1.2.0  ·  Available 1.2.0", "UP TO DATE", palette::currentGreen, "REINSTALL", "Standalone app 1.0.0: separate update." },
        { companion, { app ("1.3.0"), vst3 ("1.1.0") }, R"({"current_version_macos":"1.2.0"})", "Installed 1.1.0  ·  Available 1.2.0", "UPDATE AVAILABLE", palette::outdatedRed, "UPDATE", "" },
        { companion, { app ("1.0.0"), vst3 ("") }, R"({"current_version_macos":""})", "Installed VERSION UNKNOWN", "VERSION UNKNOWN", palette::accent, "REINSTALL", "" },
        // Any other product counts its standalone application as installed.
        { velmira, { app ("2.0.0") }, offered, "Installed 2.0.0  ·  Available 3.0.18", "UPDATE AVAILABLE", palette::outdatedRed, "UPDATE", "" },
    };

    for (const auto& c : cases)
    {
        const auto m = cardOf (c.product, c.installed, c.item);
        // Labels failures with the slug and the expected subtitle.
        const auto what = c.product.slug + " " + c.subtitle;
        EXPECT_EQ (m.title, c.product.name) << what;
        EXPECT_EQ (m.subtitle, utf8 (c.subtitle)) << what;
        EXPECT_EQ (m.status, utf8 (c.status)) << what;
        EXPECT_EQ (m.statusColour, c.colour) << what;
        EXPECT_EQ (m.primary.caption, utf8 (c.caption)) << what;
        // Every row uses a current context with an entry, so the primary button is always shown
        // and enabled here.
        EXPECT_TRUE (m.primary.visible && m.primary.enabled) << what;
        EXPECT_EQ (m.footnote, utf8 (c.footnote)) << what;
        // The footnote colour is accent when there is a footnote and muted when it is empty.
        EXPECT_EQ (m.footnoteColour, juce::String (c.footnote).isEmpty() ? palette::muted : palette::accent) << what;
        EXPECT_EQ (m.detail, "") << what;
        EXPECT_EQ (m.height, 178);
        EXPECT_EQ (m.entryIndex, 0);
    }
}

// The primary button is visible in every case but enabled only with fresh data, the slug in a
// products array, a library entry and no running job. A missing products field or a non-array one
// reads as not in the plan. Without an entry, entryIndex is -1. While busy, the detail stays
// empty.
TEST (ClubProductCard, InstallIsOfferedOnlyWithCurrentDataInThePlanAnEntryAndNoJob)
{
    // Each variant comes from a separate current() call before its state is edited.
    auto stale = current();
    stale.fresh = false;
    auto busy = current();
    busy.busy = true;
    auto outOfPlan = current();
    outOfPlan.state.getDynamicObject()->setProperty ("products", json (R"(["tavrin-velmira"])"));
    auto noProducts = current();
    noProducts.state.getDynamicObject()->removeProperty ("products");
    auto productsAsText = current();
    productsAsText.state.getDynamicObject()->setProperty ("products", "tavrin-kvl-orvane");

    const struct
    {
        kvl::ClubContext context;
        bool withEntry;
        const char* detail;
        bool enabled;
        const char* what;
    } cases[] = {
        { current(), true, "", true, "current, in plan" },
        { stale, true, "Available with a current Club subscription.", false, "data not current" },
        { outOfPlan, true, "This plugin is not included in your Club plan.", false, "not in plan" },
        { noProducts, true, "This plugin is not included in your Club plan.", false, "no products" },
        { productsAsText, true, "This plugin is not included in your Club plan.", false, "products not an array" },
        { current(), false, "Download unavailable. Refresh Club.", false, "no library entry" },
        { busy, true, "", false, "a job runs" },
    };

    for (const auto& c : cases)
    {
        // A null-item entry for another product always comes first, so the product's own entry,
        // when present, is at index 1. This shows that entryIndex points into the entry vector.
        std::vector<kvl::LibraryEntry> entries { { velmira, json ("null"), {} } };

        if (c.withEntry)
            entries.push_back ({ orvane, json (offered), {} });

        // The catalog holds only the one product, so exactly one card is expected.
        const auto section = kvl::describeClubSection (c.context, entries, { orvane });
        ASSERT_EQ (section.products.size(), 1u);
        const auto& m = section.products.front();
        EXPECT_EQ (m.detail, utf8 (c.detail)) << c.what;
        EXPECT_TRUE (m.primary.visible) << c.what;
        EXPECT_EQ (m.primary.enabled, c.enabled) << c.what;
        EXPECT_EQ (m.entryIndex, c.withEntry ? 1 : -1) << c.what;
    }
}

// With Italian, the caption, subtitle and status come from the language, while the changes caption
// stays English. The changes button shows only when the item has release notes. Spanish needs both
// the language and the spanish flag set.
TEST (ClubProductCard, ReleaseNotesFollowTheSpanishEnglishChoice)
{
    auto italian = current();
    italian.language = UiLanguage::Italian;

    auto m = cardOf (orvane, { installation ("VST3", "3.0.18") }, R"({"current_version_macos":""})", italian);
    EXPECT_FALSE (m.changes.visible);
    EXPECT_EQ (m.status, "AVAILABLE VERSION NOT RECEIVED");
    EXPECT_EQ (m.primary.caption, "REINSTALLA");

    m = cardOf (orvane, {}, offered, italian);
    EXPECT_TRUE (m.changes.visible);
    EXPECT_EQ (m.changes.caption, "View changes");
    EXPECT_EQ (m.notes, "Fixes.");
    EXPECT_EQ (m.notesTitle, utf8 ("KVL Orvane · 3.0.18"));
    EXPECT_EQ (m.subtitle, "Disponibile 3.0.18");

    auto spanish = current();
    spanish.language = UiLanguage::Spanish;
    spanish.spanish = true;
    m = cardOf (orvane, { installation ("VST3", "3.0.18") }, R"({"current_version_macos":"","release_notes":"Notas."})", spanish);
    EXPECT_EQ (m.changes.caption, "Ver cambios");
    EXPECT_EQ (m.status, utf8 ("VERSIÓN DISPONIBLE SIN CONSULTAR"));
    EXPECT_EQ (m.subtitle, "Instalada 3.0.18");
}

// Cards follow catalog order. The demo is left out, and so is the bundle, although its kind is
// full. With nothing to list, the no-plugins card carries the server message at a height of 105.
TEST (ClubSection, ListsFullProductsInCatalogOrderButTheBundle)
{
    const auto section = kvl::describeClubSection (current(), {}, { velmira, demo, bundle, companion, orvane });
    juce::StringArray ids;

    for (const auto& card : section.products)
        ids.add (card.id);

    EXPECT_EQ (ids, juce::StringArray ({ "tavrin-velmira", "tavrin-velmira-fx", "tavrin-kvl-orvane" }));

    const auto none = kvl::describeClubSection (current(), {}, { demo, bundle });
    EXPECT_TRUE (none.products.empty());
    EXPECT_EQ (none.noPlugins.title, "The server does not confirm any subscription plugins.");
    EXPECT_EQ (none.noPlugins.height, 105);
}

// The PLUS card's button shows only for a fresh plus plan. Its subtitle joins the exclusive
// content names with the separator and falls back to a fixed text when no name is usable. Busy
// disables the button but keeps the names. A club plan or stale data hides the button, leaves it
// enabled and explains the requirement.
TEST (ClubSection, PlusCardNeedsCurrentPlusData)
{
    auto plus = current ("plus");
    auto plusEmpty = current ("plus");
    plusEmpty.state.getDynamicObject()->setProperty ("exclusive_content", json ("[]"));
    auto plusNamesMissing = current ("plus");
    // One element has no name field and the other has an empty name, so neither counts as content.
    plusNamesMissing.state.getDynamicObject()->setProperty ("exclusive_content", json (R"([{"title":"x"},{"name":""}])"));
    auto plusNotArray = current ("plus");
    plusNotArray.state.getDynamicObject()->setProperty ("exclusive_content", "Presets");
    auto plusStale = current ("plus");
    plusStale.fresh = false;
    auto plusBusy = current ("plus");
    plusBusy.busy = true;

    const struct
    {
        kvl::ClubContext context;
        const char* subtitle;
        bool visible, enabled;
        const char* what;
    } cases[] = {
        { plus, "Presets A · Tutorials B", true, true, "plus" },
        { plusEmpty, "No PLUS content confirmed by the server", true, true, "plus without content" },
        { plusNamesMissing, "No PLUS content confirmed by the server", true, true, "plus content without names" },
        { plusNotArray, "No PLUS content confirmed by the server", true, true, "plus content not an array" },
        { plusBusy, "Presets A · Tutorials B", true, false, "plus while busy" },
        { current ("club"), "Available only with a current Club PLUS plan", false, true, "club with content" },
        { plusStale, "Available only with a current Club PLUS plan", false, true, "plus not current" },
    };

    for (const auto& c : cases)
    {
        // No entries and no catalog: only the PLUS card is examined, and its title, footnote and
        // caption are the same in every case.
        const auto s = kvl::describeClubSection (c.context, {}, {});
        EXPECT_EQ (s.plus.title, "PLUS exclusive content") << c.what;
        EXPECT_EQ (s.plus.subtitle, utf8 (c.subtitle)) << c.what;
        EXPECT_EQ (s.plus.footnote, "The displayed price does not prove an active subscription.") << c.what;
        EXPECT_EQ (s.plus.primary.caption, "OPEN LIBRARY") << c.what;
        EXPECT_EQ (s.plus.primary.visible, c.visible) << c.what;
        EXPECT_EQ (s.plus.primary.enabled, c.enabled) << c.what;
    }
}
