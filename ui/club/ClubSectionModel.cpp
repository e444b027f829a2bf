/*
 * Turns the Club document, the library entries and the product catalog into plain card models
 * (texts, colours, button captions and flags, heights), which the view then builds components
 * from. For each full product it gathers ProductFacts, derives the installed versions with
 * productVersions, and then fills in the subtitle, status, detail, footnote and buttons from those
 * facts. Membership needs fresh data and a club or plus plan, so stale or missing data shows the
 * public preview instead of plan-specific states.
 */
#include "ui/club/ClubSectionModel.h"

#include "platform/Bilingual.h"
#include "ui/Palette.h"
#include "ui/library/CardModel.h"

#include <algorithm>

namespace kvl
{
namespace
{
    const juce::String separator = juce::String::fromUTF8 (" \xc2\xb7 ");
    const juce::String wideSeparator = juce::String::fromUTF8 ("  \xc2\xb7  ");

    /** The install state of one product as its Club card reads it. */
    struct ProductVersions
    {
        juce::StringArray installed; // V: distinct, sorted case-insensitively
        juce::String standalone; // S: the companion's standalone application
        bool unknownVersion = false;
        bool isInstalled = false;
        bool updateAvailable = false;
    };

    // With no library entry the product counts as not installed, with no versions. For the
    // companion, APP installations are kept apart as the standalone, and the first one wins. Other
    // installations with an empty version only set unknownVersion.
    ProductVersions productVersions (const Product& product, const LibraryEntry* entry, const juce::String& available)
    {
        ProductVersions v;

        if (entry == nullptr)
            return v;

        const bool isCompanion = product.slug == companionSlug;

        for (const auto& installation : entry->installations)
        {
            if (isCompanion && installation.format == "APP")
            {
                if (v.standalone.isEmpty())
                    v.standalone = installation.version;
            }
            else if (installation.version.isEmpty())
            {
                v.unknownVersion = true;
            }
            else
            {
                v.installed.addIfNotAlreadyThere (installation.version);
            }
        }

        v.installed.sort (true);

        // The companion counts as installed only through its non-APP installations, while any
        // other product counts any installation at all.
        v.isInstalled = isCompanion ? (! v.installed.isEmpty() || v.unknownVersion)
                                    : ! entry->installations.empty();

        // An update is flagged when newerVersion holds for the offered version against any one
        // known version. Installations of unknown version play no part in this.
        v.updateAvailable = v.isInstalled && available.isNotEmpty()
                            && std::any_of (v.installed.begin(), v.installed.end(), [&] (const juce::String& version)
                                            { return newerVersion (available, version); });
        return v;
    }

    // The first entry with the slug wins. index is written either way, -1 when nothing matches,
    // and becomes the card's entryIndex.
    const LibraryEntry* entryFor (const std::vector<LibraryEntry>& entries, const juce::String& slug, int& index)
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].product.slug == slug)
            {
                index = (int) i;
                return &entries[i];
            }

        index = -1;
        return nullptr;
    }

    ClubCardModel card (const char* id, int height)
    {
        ClubCardModel m;
        m.id = id;
        m.height = height;
        // Both colours start muted; for product cards the changes caption is replaced in
        // describeButtons.
        m.statusColour = m.footnoteColour = palette::muted;
        m.changes.caption = "Ver cambios";
        return m;
    }

    bool hasClubPlan (const juce::var& state)
    {
        const auto plan = state["plan"].toString();
        return plan == "club" || plan == "plus";
    }

    /** A product's place in the Club plan, and what the card knows of its
        installations. */
    struct ProductFacts
    {
        // Holds the product by reference, so a ProductFacts must not outlive the product it was
        // made from; productCard keeps it local.
        explicit ProductFacts (const Product& p) : product (p) {}

        const Product& product;
        const LibraryEntry* entry = nullptr;
        juce::String available;
        ProductVersions versions;
        bool member = false, inPlan = false;
    };

    juce::String versionSubtitle (const ProductFacts& f, const ClubContext& c)
    {
        const auto& v = f.versions;
        const auto withValue = [&c] (const char* key, const juce::String& value)
        { return clubText (c.language, key).replace ("%s", value); };

        // Example: installed 1.0 and 1.2 with 1.3 offered gives the installed text with "1.0 /
        // 1.2", the wide separator, then the available text with 1.3. Installations of unknown
        // version only show the unknown text in place of the list.
        if (v.isInstalled)
        {
            auto line = withValue ("version_installed", v.installed.isEmpty() ? clubText (c.language, "version_unknown") : v.installed.joinIntoString (" / "));

            if (f.available.isNotEmpty())
                line << wideSeparator << withValue ("version_available", f.available);

            return line;
        }

        // When nothing is installed, the subtitle shows only the offered version, or is empty when
        // none was offered.
        return f.available.isNotEmpty() ? withValue ("version_available", f.available) : juce::String();
    }

    void describeStatus (ClubCardModel& m, const ProductFacts& f, const ClubContext& c)
    {
        const auto& v = f.versions;
        const auto status = [&m] (juce::String text, juce::Colour colour)
        {
            m.status = std::move (text);
            m.statusColour = colour;
        };

        // The first matching case wins, so an offered update is reported even when another
        // installation's version is unknown. Up to date needs an installation, no flagged update,
        // at least one known version, no unknown one, and an offered version.
        if (! v.isInstalled)
            status (clubText (c.language, "version_not_installed"), palette::accent);
        else if (v.updateAvailable)
            status (clubText (c.language, "version_update_available"), palette::outdatedRed);
        else if (v.installed.isEmpty() || v.unknownVersion)
            status (clubText (c.language, "version_unknown"), palette::accent);
        else if (f.available.isNotEmpty())
            status (clubText (c.language, "version_up_to_date"), palette::currentGreen);
        else // not in the six-language table: it follows the main view's choice
            status (platform::bilingual (c.spanish, "VERSIÓN DISPONIBLE SIN CONSULTAR", "AVAILABLE VERSION NOT RECEIVED"), palette::accent);
    }

    /** An account without a plan is offered the subscription, not told that
        its plan lacks the plugin. */
    juce::String planDetail (const ProductFacts& f, const ClubContext& c)
    {
        // The checks run in order, so the first missing step (membership, the plan's product list,
        // the library entry) is what the card explains. When all are present there is no detail.
        if (! f.member)
            return clubText (c.language, "club_preview_description");

        if (! f.inPlan)
            return clubText (c.language, "club_not_in_plan");

        if (f.entry == nullptr)
            return clubText (c.language, "club_package_unavailable");

        return {};
    }

    /** The companion's standalone application is installed apart from its
        plug-ins: the card says when it lags behind the offered version. */
    void describeStandalone (ClubCardModel& m, const ProductFacts& f, const ClubContext& c)
    {
        const auto& standalone = f.versions.standalone;

        // Only a standalone with a known version that newerVersion finds behind the offered one
        // gets the accented footnote. Otherwise the footnote and its colour keep the defaults from
        // card.
        if (f.product.slug == companionSlug && standalone.isNotEmpty() && f.available.isNotEmpty() && newerVersion (f.available, standalone))
        {
            m.footnote = clubText (c.language, "standalone_app_separate").replace ("%s", standalone);
            m.footnoteColour = palette::accent;
        }
    }

    void describeButtons (ClubCardModel& m, const ProductFacts& f, const ClubContext& c)
    {
        const auto& v = f.versions;
        // Caption priority is update, then reinstall, then install. The button always shows, but
        // it is enabled only with fresh data, the product in the plan, a library entry to install
        // from, and no job running.
        m.primary.caption = clubText (c.language, v.updateAvailable ? "update_plugin" : (v.isInstalled ? "reinstall_plugin" : "install_plugin"));
        m.primary.visible = true;
        m.primary.enabled = c.fresh && f.inPlan && f.entry != nullptr && ! c.busy;

        if (f.entry != nullptr)
        {
            m.notes = f.entry->item["release_notes"].toString();
            m.notesTitle = f.product.name + separator + f.available;
        }

        m.changes.caption = platform::bilingual (c.spanish, "Ver cambios", "View changes");
        // The changes button shows only when the entry carries release notes.
        m.changes.visible = m.notes.isNotEmpty();
        m.changes.enabled = true;
    }

    ClubCardModel productCard (const Product& product, const std::vector<LibraryEntry>& entries, const ClubContext& c)
    {
        auto m = card ("", 178);
        m.id = product.slug;
        m.title = product.name;
        m.boxImage = product.boxImage;

        ProductFacts f (product);
        // Membership needs fresh data; inPlan also needs the slug in the document's products
        // array.
        f.member = c.fresh && hasClubPlan (c.state);
        f.inPlan = f.member && clubPlanIncludes (c.state["products"], product.slug);
        f.entry = entryFor (entries, product.slug, m.entryIndex);
        // No entry means no offered version, which in turn suppresses the update flag and the
        // available parts of the subtitle.
        f.available = f.entry != nullptr ? availableVersion (f.entry->item) : juce::String();
        f.versions = productVersions (product, f.entry, f.available);

        m.subtitle = versionSubtitle (f, c);
        describeStatus (m, f, c);
        m.detail = planDetail (f, c);
        describeStandalone (m, f, c);
        describeButtons (m, f, c);
        return m;
    }

    juce::String exclusiveContent (const juce::var& items)
    {
        juce::StringArray names;

        // A non-array value gives an empty string; items whose name is empty or missing are
        // skipped.
        if (const auto* list = items.getArray())
            for (const auto& item : *list)
                if (const auto name = item["name"].toString(); name.isNotEmpty())
                    names.add (name);

        return names.joinIntoString (separator);
    }
} // namespace

bool clubPlanIncludes (const juce::var& products, const juce::String& slug)
{
    // Entries are compared with the slug by their string form; a missing or non-array products
    // value includes nothing.
    if (const auto* list = products.getArray())
        return std::any_of (list->begin(), list->end(), [&] (const juce::var& p)
                            { return p.toString() == slug; });

    return false;
}

ClubSectionModel describeClubSection (const ClubContext& c,
                                      const std::vector<LibraryEntry>& entries,
                                      const std::vector<Product>& products)
{
    const auto text = [&c] (const char* key)
    { return clubText (c.language, key); };
    // Only a true boolean counts as available; any other value reads as unavailable.
    const bool available = c.state["available"].isBool() && (bool) c.state["available"];
    const bool plusPlan = c.state["plan"].toString() == "plus";

    ClubSectionModel s;

    s.subscription = card ("clubSubscription", 156);
    s.subscription.title = text ("subscription");

    // Subtitle priority is signed out, then unavailable, then no plan, then the name of the plan
    // itself.
    if (! c.signedIn)
        s.subscription.subtitle = text ("sign_in");
    else if (! available)
        s.subscription.subtitle = text ("unavailable");
    else if (! hasClubPlan (c.state))
        s.subscription.subtitle = text ("no_subscription");
    else
        s.subscription.subtitle = plusPlan ? text ("plus_name") : text ("club_name");

    s.subscription.third = { text ("manage"), true, ! c.busy };

    // Prices are computed in every state, signed in or not, in the chosen language.
    const auto prices = clubPlanPrices (c.state["plans"], c.language);
    s.plans = { text ("club_name"), text ("plus_name"), prices.club, prices.plus, text ("plugins_body"), text ("plus_extra"), text ("price_note") };

    s.heading = card ("clubIncluded", 140);
    s.heading.title = text ("included");
    s.heading.subtitle = text ("plugins_body");

    // Catalog order is kept; only full products appear, and the bundle slug is left out.
    for (const auto& product : products)
        if (product.kind == "full" && product.slug != "tavrin-kvl-bundle")
            s.products.push_back (productCard (product, entries, c));

    s.noPlugins = card ("clubNoPlugins", 105);
    s.noPlugins.title = text ("no_plugins");

    s.plus = card ("clubPlus", 140);
    s.plus.title = text ("plus_title");

    // Exclusive content is listed only with fresh data on the plus plan. An empty list falls back
    // to plus_empty; every other case shows plus_need.
    if (c.fresh && plusPlan)
    {
        s.plus.subtitle = exclusiveContent (c.state["exclusive_content"]);

        if (s.plus.subtitle.isEmpty())
            s.plus.subtitle = text ("plus_empty");
    }
    else
    {
        s.plus.subtitle = text ("plus_need");
    }

    s.plus.footnote = text ("price_note");
    s.plus.primary = { text ("open_library"), c.fresh && plusPlan, ! c.busy };
    return s;
}
} // namespace kvl
