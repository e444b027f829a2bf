/*
 * Builds the display model of one library card from a product entry and the view's context, and
 * orders entries into sections. describeCard first reads the entry once into CardFacts: ownership,
 * Club inclusion, install state, and whether purchase or install applies. Each helper then derives
 * one part of the card from those facts: badge, ownership line, status, links, install and primary
 * buttons. An offline context finally passes the finished model through withoutService.
 * sectionEntryOrder and flagshipOwned work on the whole entry list rather than on one card.
 */
#include "ui/library/CardModel.h"

#include "platform/Bilingual.h"
#include "ui/Palette.h"
#include "ui/club/ClubSectionModel.h"
#include "ui/library/OfflineCard.h"

#include <algorithm>

namespace kvl
{
namespace
{
    // Lists each installation as its format and version, in installation order. No installations
    // gives the not-installed text, and the available version is appended only when known. For
    // example, a single VST3 1.2 installation with 1.3 available reads "VST3 1.2   |   Available
    // 1.3".
    juce::String versionLine (const LibraryEntry& entry, const juce::String& available, bool spanish)
    {
        juce::StringArray parts;

        for (const auto& installation : entry.installations)
            parts.add (installation.format + " "
                       + (installation.version.isNotEmpty() ? installation.version
                                                            : platform::bilingual (spanish, "versión desconocida", "unknown version")));

        auto line = parts.isEmpty() ? platform::bilingual (spanish, "Sin instalación detectada", "Not installed")
                                    : parts.joinIntoString (juce::String::fromUTF8 ("   \xc2\xb7   "));

        if (available.isNotEmpty())
            line << "   |   " << platform::bilingual (spanish, "Disponible ", "Available ") << available;

        return line;
    }

    juce::String releaseNotes (const juce::var& item)
    {
        // The release_notes text wins. Only when it is empty are the update_highlights items used,
        // each followed by a newline. If both are absent the result is empty, which hides the
        // changes button in describeCard.
        auto notes = item["release_notes"].toString();

        if (notes.isEmpty())
            if (const auto* highlights = item["update_highlights"].getArray())
                for (const auto& line : *highlights)
                    notes << line.toString() << "\n";

        return notes;
    }

    CardButton button (juce::String text, bool visible, bool enabled, juce::Colour colour, juce::Colour textColour)
    {
        return { std::move (text), visible, enabled, colour, textColour };
    }

    /** What a card's texts and buttons are decided from, read once from
        its entry and the view. */
    struct CardFacts
    {
        // product is a reference, so a CardFacts must not outlive the entry it was read from. In
        // describeCard both live within the same call.
        explicit CardFacts (const Product& p) : product (p) {}

        const Product& product;
        juce::String available;
        int state = InstallState::notInstalled;
        bool isCompanion = false, isFlagship = false;
        bool owned = false, inClub = false, installed = false;
        bool companionIncluded = false; // the companion, with the flagship owned
        bool fromClub = false; // installed through the Club plan
        bool showPurchase = false, canInstall = false;
    };

    // The order of the assignments matters: inClub and companionIncluded must be set before
    // fromClub, and fromClub before canInstall.
    CardFacts cardFacts (const LibraryEntry& e, const RowContext& c)
    {
        const auto& product = e.product;
        const auto& kind = product.kind;

        CardFacts f (product);
        f.isCompanion = product.slug == companionSlug;
        f.isFlagship = product.slug == flagshipSlug;
        f.owned = (bool) e.item["owned"];
        // The companion counts as included whenever the account owns the flagship, whatever its
        // own ownership or Club state.
        f.companionIncluded = f.isCompanion && c.flagshipOwned;
        // Club inclusion needs a fresh Club state, so stale data never marks a product as in Club,
        // even when its slug appears in clubProducts.
        f.inClub = c.clubFresh && clubPlanIncludes (c.clubProducts, product.slug);
        f.installed = ! e.installations.empty();
        f.available = availableVersion (e.item);
        f.state = updateState (e.installations, f.available, f.isCompanion);
        // Purchase links show for a full, non-companion product when signed out, or when signed in
        // with neither ownership nor Club inclusion. The companion never offers purchase.
        f.showPurchase = kind == "full" && ! f.isCompanion && (! c.signedIn || ! (f.owned || f.inClub));
        // An owned product or an included companion is not counted as from Club, so fromClub marks
        // only what the plan alone allows. Example: signed in, not owned, fresh plan listing the
        // slug gives inClub and fromClub true, canInstall true and showPurchase false.
        f.fromClub = f.inClub && ! f.owned && ! f.companionIncluded;

        // Demos, other kinds, and full products while signed out keep canInstall false.
        if (kind == "free")
            f.canInstall = c.signedIn;
        else if (kind == "full" && c.signedIn)
            f.canInstall = f.owned || f.fromClub || f.companionIncluded;

        return f;
    }

    juce::String badge (const CardFacts& f, const RowContext& c)
    {
        const auto& kind = f.product.kind;

        // A full companion's badge checks flagship ownership before Club, so an owned flagship
        // shows the flagship's name even when Club also covers the companion. Any kind not listed
        // reads PRO.
        if (kind == "demo")
            return "DEMO";

        if (kind == "free")
            return platform::bilingual (c.spanish, "GRATIS", "FREE");

        if (kind == "full" && f.isCompanion)
            return c.flagshipOwned ? "VELMIRA" : (f.inClub ? "CLUB" : "PRO");

        if (kind == "full")
            return f.owned ? platform::bilingual (c.spanish, "COMPRA", "OWNED") : (f.inClub ? "CLUB" : "PRO");

        return "PRO";
    }

    /** Each step refines or replaces the line of the one before. */
    juce::String ownershipLine (const CardFacts& f, const RowContext& c)
    {
        const auto t = [spanish = c.spanish] (const char* es, const char* en)
        { return platform::bilingual (spanish, es, en); };
        const auto& kind = f.product.kind;
        juce::String line;

        // This chain leaves the line empty for a full product that is owned while signed in. Every
        // later step may replace what it set.
        if (kind != "full")
            line = t ("Uso gratuito o de evaluación.", "Free or evaluation use.");
        else if (! c.signedIn)
            line = t ("Inicia sesión para consultar compras", "Sign in to view purchases");
        else if (! f.owned)
            line = t ("Sin compra asociada", "No associated purchase");

        // Club inclusion replaces the sign-in or no-purchase text for an unowned product.
        if (f.inClub && ! f.owned)
            line = t ("Incluido en Club", "Included in Club");

        // The companion's line ignores everything above, with one text for each of three cases:
        // flagship owned, in Club, or neither.
        if (f.isCompanion)
            line = c.flagshipOwned ? t ("Incluido con Velmira", "Included with Velmira")
                                   : (f.inClub ? t ("Incluido en Club", "Included in Club")
                                               : t ("Incluido al comprar Velmira o con Club", "Included with Velmira purchase or Club"));

        if (f.isFlagship)
        {
            // An owned flagship has nothing before the inclusion, and a separator
            // with nothing on its left would lead the line.
            const auto includes = t ("Incluye Velmira FX", "Includes Velmira FX");
            // Example: a signed-in flagship without a purchase reads "No associated purchase · "
            // followed by the inclusion text, while an owned one reads the inclusion text alone.
            line = line.isEmpty() ? includes : line + juce::String::fromUTF8 (" · ") + includes;
        }

        // A server-listed product with no box image that is not installed, owned or in Club shows
        // the catalog-only line, replacing everything before it, including the flagship's
        // inclusion text.
        if (! f.isCompanion && ! f.owned && ! f.inClub && f.product.boxImage.isEmpty() && ! f.installed)
            line = t ("Producto del servidor · Ficha local pendiente", "Server catalog product · Local profile pending");

        // Free products are checked last, so their own line replaces whatever came before.
        if (kind == "free")
            line = c.signedIn ? t ("Gratuito. Descarga autorizada por tu cuenta TAVRIN", "Free. Download authorized by your TAVRIN account")
                              : t ("Gratuito. Inicia sesión para descargar y actualizar", "Free. Sign in to download and update");

        return line;
    }

    juce::String statusText (int state, bool spanish)
    {
        struct StateText
        {
            int state;
            const char *es, *en;
        };

        static constexpr StateText texts[] = {
            { InstallState::notInstalled, "NO INSTALADO", "NOT INSTALLED" },
            { InstallState::versionUnknown, "VERSIÓN INSTALADA DESCONOCIDA", "INSTALLED VERSION UNKNOWN" },
            { InstallState::availableUnknown, "INSTALADO · VERSIÓN DISPONIBLE SIN CONSULTAR", "INSTALLED · AVAILABLE VERSION NOT RECEIVED" },
            { InstallState::updateAvailable, "ACTUALIZACIÓN DISPONIBLE", "UPDATE AVAILABLE" },
            { InstallState::upToDate, "AL DÍA", "UP TO DATE" },
        };

        for (const auto& text : texts)
            if (text.state == state)
                return platform::bilingual (spanish, text.es, text.en);

        // A state with no row gives an empty string, leaving the status label blank.
        return {};
    }

    juce::Colour statusColour (int state)
    {
        // Only up-to-date and update-available have their own colours; every other state,
        // including not installed, is muted.
        if (state == InstallState::upToDate)
            return palette::currentGreen;

        if (state == InstallState::updateAvailable)
            return palette::outdatedRed;

        return palette::muted;
    }

    /** The store, demo and product page, and their buttons. */
    void describeLinks (CardModel& m, const CardFacts& f, const RowContext& c)
    {
        const auto t = [spanish = c.spanish] (const char* es, const char* en)
        { return platform::bilingual (spanish, es, en); };
        const auto& product = f.product;

        m.storeUrl = product.storeUrl;
        m.demoUrl = product.demoMacUrl;

        // The product page gets a lang parameter matching the view language. An empty productUrl
        // leaves m.productUrl empty and the view button hidden.
        if (product.productUrl.isNotEmpty())
            m.productUrl = juce::URL (product.productUrl).withParameter ("lang", c.spanish ? "es" : "en").toString (true);

        // Buy and demo appear only when purchase is shown and the matching URL exists. All three
        // buttons stay visible but disabled while busy.
        m.buy = button (t ("COMPRAR", "BUY"), f.showPurchase && product.storeUrl.isNotEmpty(), ! c.busy, palette::accent, palette::bg);
        m.demo = button (t ("DESCARGAR DEMO", "DOWNLOAD DEMO"), f.showPurchase && product.demoMacUrl.isNotEmpty(), ! c.busy, palette::field, palette::text);
        m.view = button (t ("VER PRODUCTO", "VIEW PRODUCT"), product.productUrl.isNotEmpty(), ! c.busy, palette::field, palette::text);
    }

    CardButton installButton (const CardFacts& f, const RowContext& c)
    {
        const auto t = [spanish = c.spanish] (const char* es, const char* en)
        { return platform::bilingual (spanish, es, en); };
        // Installation is checked first, so an uninstalled product reads INSTALL even when a
        // version is available. An installed one reads UPDATE only for updateAvailable and
        // REINSTALL otherwise.
        const auto text = ! f.installed                              ? t ("INSTALAR", "INSTALL")
                          : f.state == InstallState::updateAvailable ? t ("ACTUALIZAR", "UPDATE")
                                                                     : t ("REINSTALAR", "REINSTALL");
        const auto colour = f.state == InstallState::upToDate          ? palette::currentGreen
                            : f.state == InstallState::updateAvailable ? palette::outdatedRed
                                                                       : palette::accent;
        // The button shows only when cardFacts allowed installing, and it is disabled while busy.
        return button (text, f.canInstall, ! c.busy, colour, palette::bg);
    }

    /** The primary button: a download for the companion and free products,
        the demo page for demos, a disabled download for other kinds. */
    void describePrimary (CardModel& m, const CardFacts& f, const RowContext& c)
    {
        const auto t = [spanish = c.spanish] (const char* es, const char* en)
        { return platform::bilingual (spanish, es, en); };
        const auto& kind = f.product.kind;

        // The companion is checked before kind. Its download follows canInstall and carries
        // fromClub into the model for the install flow.
        if (f.isCompanion)
        {
            m.primary = button (t ("DESCARGAR", "DOWNLOAD"), f.canInstall, ! c.busy, palette::accent, palette::bg);
            m.primaryAction = PrimaryAction::downloadPackage;
            m.primaryFromClub = f.fromClub;
        }
        else if (kind == "free")
        {
            // A free product's download is always visible but is enabled only when signed in and
            // idle.
            m.primary = button (t ("DESCARGAR", "DOWNLOAD"), true, c.signedIn && ! c.busy, palette::accent, palette::bg);
            m.primaryAction = PrimaryAction::downloadPackage;
        }
        else if (kind == "demo")
        {
            // Without a demo URL the demo button stays visible but disabled and drawn in muted
            // colours.
            const bool enabled = ! c.busy && f.product.demoMacUrl.isNotEmpty();
            m.primary = button (t ("DESCARGAR DEMO", "DOWNLOAD DEMO"),
                                true,
                                enabled,
                                enabled ? palette::accent : palette::field,
                                enabled ? palette::bg : palette::muted);
            m.primaryAction = PrimaryAction::openDemo;
        }
        else if (kind != "full")
        {
            // Kinds other than full get a disabled download, shown only when owned. A full,
            // non-companion product leaves primary at its defaults: invisible, with action none.
            m.primary = button (t ("DESCARGAR", "DOWNLOAD"), f.owned, false, palette::field, palette::muted);
        }
    }
} // namespace

bool flagshipOwned (const std::vector<LibraryEntry>& entries)
{
    // Only the first entry with the flagship slug decides. A list without one reads as not owned.
    for (const auto& entry : entries)
        if (entry.product.slug == flagshipSlug)
            return (bool) entry.item["owned"];

    return false;
}

std::vector<int> sectionEntryOrder (const std::vector<LibraryEntry>& entries, bool freeSection)
{
    std::vector<int> order;

    for (size_t i = 0; i < entries.size(); ++i)
        order.push_back ((int) i);

    // In the free section, free products move ahead of all others, and the stable sort keeps the
    // incoming order within each group. The comparator returns true only for free before non-free.
    if (freeSection)
        std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
                          { return entries[(size_t) a].product.kind == "free" && entries[(size_t) b].product.kind != "free"; });

    // Keeps the entries whose belongsInLibrary result differs from freeSection: the library
    // section keeps those that belong in the library, and the free section keeps the rest.
    // Filtering after sorting preserves the sorted order.
    order.erase (std::remove_if (order.begin(), order.end(), [&] (int i)
                                 {
                         const auto& entry = entries[(size_t) i];
                         return belongsInLibrary (entry.product, ! entry.installations.empty()) == freeSection; }),
                 order.end());
    return order;
}

CardModel describeCard (const LibraryEntry& e, const RowContext& c)
{
    // Facts are read once and shared by every helper below, so all parts of the card agree on
    // ownership and state.
    const auto facts = cardFacts (e, c);
    const auto& product = e.product;
    const auto t = [spanish = c.spanish] (const char* es, const char* en)
    { return platform::bilingual (spanish, es, en); };

    CardModel m;
    m.title = product.name;
    m.boxImage = product.boxImage;
    m.fromClub = facts.fromClub;
    m.badge = badge (facts, c);
    m.versionLine = versionLine (e, facts.available, c.spanish);
    m.ownershipLine = ownershipLine (facts, c);
    m.status = statusText (facts.state, c.spanish);
    m.statusColour = statusColour (facts.state);
    describeLinks (m, facts, c);

    m.notes = releaseNotes (e.item);
    m.notesTitle = product.name + juce::String::fromUTF8 (" · ") + facts.available;
    // The changes button is visible only when there are notes to show.
    m.changes = button (t ("Ver cambios", "View changes"), m.notes.isNotEmpty(), ! c.busy, palette::field, palette::text);

    m.install = installButton (facts, c);
    m.installTooltip = t ("Descarga, descomprime e instala el plugin sin asistente. El sistema puede solicitar permisos.",
                          "Downloads, extracts and installs the plugin without a wizard. The system may request permission.");
    describePrimary (m, facts, c);
    // The manage menu depends only on whether the product is installed and installable, plus the
    // context.
    m.manage = manageMenu (facts.installed, facts.canInstall, c);

    // The offline adjustment runs last, so withoutService receives the fully built model.
    if (c.offline)
        withoutService (m, c.spanish);

    return m;
}
} // namespace kvl
