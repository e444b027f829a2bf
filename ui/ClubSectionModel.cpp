/*
 * Builds the Club section's view model from the Club state, the library entries and the product
 * list. describeClubSection fills the subscription, plans, heading, no-plugins and Plus cards from
 * the state, and makes a card for each full product through productCard. productCard finds a
 * product's library entry by slug, reads its versions through productVersions, and picks texts,
 * colours and buttons from them and from membership. Texts come from clubText in the context's
 * language, except two bilingual strings chosen by the Spanish flag.
 */
#include "ui/ClubSectionModel.h"

#include "platform/Bilingual.h"
#include "ui/CardModel.h"
#include "ui/Palette.h"

#include <algorithm>

namespace kvl
{
namespace
{
    // Goes between a product's name and its version in the notes title and between Plus content
    // names; the wide form sits between the installed and available versions in a subtitle.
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

    // With no library entry every field keeps its default, so the product reads as not installed.
    ProductVersions productVersions (const Product& product, const LibraryEntry* entry, const juce::String& available)
    {
        ProductVersions v;

        if (entry == nullptr)
            return v;

        const bool isCompanion = product.slug == companionSlug;

        for (const auto& installation : entry->installations)
        {
            // Only the companion's APP installations count as the standalone; the first one found
            // gives its version, and none of them enters installed.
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

        // The companion counts as installed only through its non-APP installations; any other
        // product counts as installed with any installation at all, even one with no version.
        v.isInstalled = isCompanion ? (! v.installed.isEmpty() || v.unknownVersion)
                                    : ! entry->installations.empty();

        // Installed 1.2 and 1.4 with 1.4 available reports an update as soon as newerVersion finds
        // 1.4 newer than 1.2; installations without a version take no part.
        v.updateAvailable = v.isInstalled && available.isNotEmpty()
                            && std::any_of (v.installed.begin(), v.installed.end(), [&] (const juce::String& version)
                                            { return newerVersion (available, version); });
        return v;
    }

    // Linear scan: the first entry with the slug and its position in index, or null with index -1.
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
        // Defaults that productCard partly overrides: muted status and footnote, and a Spanish
        // caption for the changes button.
        m.statusColour = m.footnoteColour = palette::muted;
        m.changes.caption = "Ver cambios";
        return m;
    }

    bool hasClubPlan (const juce::var& state)
    {
        const auto plan = state["plan"].toString();
        return plan == "club" || plan == "plus";
    }

    ClubCardModel productCard (const Product& product, const std::vector<LibraryEntry>& entries, const ClubContext& c)
    {
        const auto text = [&c] (const char* key)
        { return clubText (c.language, key); };
        const auto withValue = [&text] (const char* key, const juce::String& value)
        { return text (key).replace ("%s", value); };

        auto m = card ("", 178);
        m.id = product.slug;
        m.title = product.name;
        m.boxImage = product.boxImage;

        // Membership counts only while the state is fresh, so a stale state treats every product
        // as outside the plan and disables installing.
        const bool member = c.fresh && hasClubPlan (c.state);
        const bool inPlan = member && clubPlanIncludes (c.state["products"], product.slug);
        const auto* entry = entryFor (entries, product.slug, m.entryIndex);
        const auto available = entry != nullptr ? availableVersion (entry->item) : juce::String();
        const auto v = productVersions (product, entry, available);

        if (v.isInstalled)
        {
            // Two versions read as "1.2 / 1.4" in the version_installed text; with only
            // unversioned installations the unknown-version text fills the %s.
            m.subtitle = withValue ("version_installed", v.installed.isEmpty() ? text ("version_unknown") : v.installed.joinIntoString (" / "));

            if (available.isNotEmpty())
                m.subtitle << wideSeparator << withValue ("version_available", available);
        }
        else if (available.isNotEmpty())
        {
            m.subtitle = withValue ("version_available", available);
        }

        // The first matching case wins: not installed, update, unknown version, up to date, then
        // installed with no available version received. A mix of versioned and unversioned
        // installations reads as unknown unless an update is found first.
        if (! v.isInstalled)
        {
            m.status = text ("version_not_installed");
            m.statusColour = palette::accent;
        }
        else if (v.updateAvailable)
        {
            m.status = text ("version_update_available");
            m.statusColour = palette::outdatedRed;
        }
        else if (v.installed.isEmpty() || v.unknownVersion)
        {
            m.status = text ("version_unknown");
            m.statusColour = palette::accent;
        }
        else if (available.isNotEmpty())
        {
            m.status = text ("version_up_to_date");
            m.statusColour = palette::currentGreen;
        }
        else
        {
            // Not in the six-language table: it follows the main view's choice.
            m.status = platform::bilingual (c.spanish, "VERSIÓN DISPONIBLE SIN CONSULTAR", "AVAILABLE VERSION NOT RECEIVED");
            m.statusColour = palette::accent;
        }

        // An account without a plan is offered the subscription, not told
        // that its plan lacks the plugin.
        if (! member)
            m.detail = text ("club_preview_description");
        else if (! inPlan)
            m.detail = text ("club_not_in_plan");
        else if (entry == nullptr)
            m.detail = text ("club_package_unavailable");

        // The standalone app's version is compared on its own, so an older standalone gets an
        // accent footnote even when the plugin versions are current.
        if (product.slug == companionSlug && v.standalone.isNotEmpty() && available.isNotEmpty() && newerVersion (available, v.standalone))
        {
            m.footnote = withValue ("standalone_app_separate", v.standalone);
            m.footnoteColour = palette::accent;
        }

        m.primary.caption = v.updateAvailable ? text ("update_plugin")
                                              : (v.isInstalled ? text ("reinstall_plugin") : text ("install_plugin"));
        m.primary.visible = true;
        // Installing needs a fresh state, the product in the plan, a library entry to install
        // from, and no running job.
        m.primary.enabled = c.fresh && inPlan && entry != nullptr && ! c.busy;

        if (entry != nullptr)
        {
            m.notes = entry->item["release_notes"].toString();
            m.notesTitle = product.name + separator + available;
        }

        m.changes.caption = platform::bilingual (c.spanish, "Ver cambios", "View changes");
        // The changes button shows only when the entry carries release notes, so it stays hidden
        // without an entry.
        m.changes.visible = m.notes.isNotEmpty();
        m.changes.enabled = true;
        return m;
    }

    juce::String exclusiveContent (const juce::var& items)
    {
        juce::StringArray names;

        // A non-array value yields no names, and items without a name are skipped, so the result
        // may be empty.
        if (const auto* list = items.getArray())
            for (const auto& item : *list)
                if (const auto name = item["name"].toString(); name.isNotEmpty())
                    names.add (name);

        return names.joinIntoString (separator);
    }
} // namespace

bool clubPlanIncludes (const juce::var& products, const juce::String& slug)
{
    // Compares each element's string form with the slug; a missing or non-array list includes
    // nothing.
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
    // Only a boolean true counts; a missing or non-boolean value reads as unavailable.
    const bool available = c.state["available"].isBool() && (bool) c.state["available"];
    const bool plusPlan = c.state["plan"].toString() == "plus";

    ClubSectionModel s;

    s.subscription = card ("clubSubscription", 156);
    s.subscription.title = text ("subscription");

    if (! c.signedIn)
        s.subscription.subtitle = text ("sign_in");
    else if (! available)
        s.subscription.subtitle = text ("unavailable");
    else if (! hasClubPlan (c.state))
        s.subscription.subtitle = text ("no_subscription");
    else
        s.subscription.subtitle = plusPlan ? text ("plus_name") : text ("club_name");

    s.subscription.third = { text ("manage"), true, ! c.busy };

    const auto prices = clubPlanPrices (c.state["plans"], c.language);
    s.plans = { text ("club_name"), text ("plus_name"), prices.club, prices.plus, text ("plugins_body"), text ("plus_extra"), text ("price_note") };

    s.heading = card ("clubIncluded", 140);
    s.heading.title = text ("included");
    s.heading.subtitle = text ("plugins_body");

    // Only full products get a card, in the product list's order, with the bundle's slug left out.
    for (const auto& product : products)
        if (product.kind == "full" && product.slug != "tavrin-kvl-bundle")
            s.products.push_back (productCard (product, entries, c));

    s.noPlugins = card ("clubNoPlugins", 105);
    s.noPlugins.title = text ("no_plugins");

    s.plus = card ("clubPlus", 140);
    s.plus.title = text ("plus_title");

    // Exclusive content is listed only for a fresh Plus plan; an empty list falls back to
    // plus_empty, and any other state shows plus_need.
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
