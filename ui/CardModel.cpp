/*
 * Turns a library entry and its row context into a CardModel: texts, colours, and which buttons
 * show and are enabled. describeCard derives its flags once (owned, in club, installed, update
 * state, can install). It then fills the badge, ownership and status lines, and each button from
 * those flags. While c.busy, every button it creates is disabled. sectionEntryOrder picks and
 * orders the entry indices of the free section or the other section, and flagshipOwned reads the
 * flagship's ownership.
 */
#include "ui/CardModel.h"

#include "platform/Bilingual.h"
#include "ui/ClubSectionModel.h"
#include "ui/Palette.h"

#include <algorithm>

namespace kvl
{
namespace
{
    juce::String versionLine (const LibraryEntry& entry, const juce::String& available, bool spanish)
    {
        juce::StringArray parts;

        // One part per installation, its format and then its version, or a placeholder when the
        // version is empty.
        for (const auto& installation : entry.installations)
            parts.add (installation.format + " "
                       + (installation.version.isNotEmpty() ? installation.version
                                                            : platform::bilingual (spanish, "versión desconocida", "unknown version")));

        // Several installations are joined on one line, for example "VST3 1.2" and "AU 1.1" with a
        // spaced separator between them.
        auto line = parts.isEmpty() ? platform::bilingual (spanish, "Sin instalación detectada", "Not installed")
                                    : parts.joinIntoString (juce::String::fromUTF8 ("   \xc2\xb7   "));

        // The available version is appended after a bar only when it is known.
        if (available.isNotEmpty())
            line << "   |   " << platform::bilingual (spanish, "Disponible ", "Available ") << available;

        return line;
    }

    juce::String releaseNotes (const juce::var& item)
    {
        // release_notes is preferred. Otherwise each update_highlights item goes on its own line.
        // With neither, the result is empty, and that hides the changes button.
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
} // namespace

bool flagshipOwned (const std::vector<LibraryEntry>& entries)
{
    // The first entry with the flagship slug decides; with none, the result is false.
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

    if (freeSection)
        std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
                          { return entries[(size_t) a].product.kind == "free" && entries[(size_t) b].product.kind != "free"; });

    // An index stays only when belongsInLibrary, given whether the entry has installations,
    // differs from freeSection. The free section keeps what does not belong in the library; the
    // other section keeps what does.
    order.erase (std::remove_if (order.begin(), order.end(), [&] (int i)
                                 {
                         const auto& entry = entries[(size_t) i];
                         return belongsInLibrary (entry.product, ! entry.installations.empty()) == freeSection; }),
                 order.end());
    return order;
}

CardModel describeCard (const LibraryEntry& e, const RowContext& c)
{
    const auto& product = e.product;
    const auto& kind = product.kind;
    const bool spanish = c.spanish;
    const auto t = [spanish] (const char* es, const char* en)
    { return platform::bilingual (spanish, es, en); };

    const bool isCompanion = product.slug == companionSlug;
    const bool isFlagship = product.slug == flagshipSlug;
    const bool owned = (bool) e.item["owned"];
    const bool companionIncluded = isCompanion && c.flagshipOwned;
    // Club membership counts only when the club data is fresh and the plan includes this slug.
    const bool inClub = c.clubFresh && clubPlanIncludes (c.clubProducts, product.slug);
    const bool installed = ! e.installations.empty();
    const auto available = availableVersion (e.item);
    const int state = updateState (e.installations, available, isCompanion);
    // Purchase buttons are for full, non-companion products when the user is signed out, or is
    // signed in but neither owns the product nor has it through the club.
    const bool showPurchase = kind == "full" && ! isCompanion && (! c.signedIn || ! (owned || inClub));
    // fromClub is true only when the club is the only reason the product is available.
    const bool fromClub = inClub && ! owned && ! companionIncluded;

    bool canInstall = false;

    // Free products need only sign-in. Full products need sign-in and one of ownership, club or
    // companion inclusion. Demos and any other kind never install.
    if (kind == "free")
        canInstall = c.signedIn;
    else if (kind == "full" && c.signedIn)
        canInstall = owned || fromClub || companionIncluded;

    CardModel m;
    m.title = product.name;
    m.boxImage = product.boxImage;
    m.fromClub = fromClub;
    // Muted is the default; only the up-to-date and update-available states replace it further
    // down.
    m.statusColour = palette::muted;

    // Badge.
    if (kind == "demo")
        m.badge = "DEMO";
    else if (kind == "free")
        m.badge = t ("GRATIS", "FREE");
    else if (kind == "full" && isCompanion)
        m.badge = c.flagshipOwned ? "VELMIRA" : (inClub ? "CLUB" : "PRO");
    else if (kind == "full")
        m.badge = owned ? t ("COMPRA", "OWNED") : (inClub ? "CLUB" : "PRO");
    else
        m.badge = "PRO";

    m.versionLine = versionLine (e, available, spanish);

    // Ownership line: each step refines or replaces the one before.
    auto& ownership = m.ownershipLine;

    // Later steps overwrite earlier ones. A signed-in, unowned club product first gets "No
    // associated purchase", then "Included in Club".
    if (kind != "full")
        ownership = t ("Uso gratuito o de evaluación.", "Free or evaluation use.");
    else if (! c.signedIn)
        ownership = t ("Inicia sesión para consultar compras", "Sign in to view purchases");
    else if (! owned)
        ownership = t ("Sin compra asociada", "No associated purchase");

    if (inClub && ! owned)
        ownership = t ("Incluido en Club", "Included in Club");

    // For the companion, this replaces whatever the steps above wrote.
    if (isCompanion)
        ownership = c.flagshipOwned ? t ("Incluido con Velmira", "Included with Velmira")
                                    : (inClub ? t ("Incluido en Club", "Included in Club")
                                              : t ("Incluido al comprar Velmira o con Club", "Included with Velmira purchase or Club"));

    if (isFlagship)
    {
        // An owned flagship has nothing before the inclusion, and a separator
        // with nothing on its left would lead the line.
        const auto includes = t ("Incluye Velmira FX", "Includes Velmira FX");
        // An owned, signed-in flagship reaches here empty, because no earlier step applies to it,
        // so the inclusion text stands alone.
        ownership = ownership.isEmpty() ? includes : ownership + juce::String::fromUTF8 (" · ") + includes;
    }

    // Products known only from the server, with no box image, no installation, no ownership and no
    // club access, get this text even when they are the flagship.
    if (! isCompanion && ! owned && ! inClub && product.boxImage.isEmpty() && ! installed)
        ownership = t ("Producto del servidor · Ficha local pendiente", "Server catalog product · Local profile pending");

    // The free-kind text comes last, so it wins over every step above.
    if (kind == "free")
        ownership = c.signedIn ? t ("Gratuito. Descarga autorizada por tu cuenta TAVRIN", "Free. Download authorized by your TAVRIN account")
                               : t ("Gratuito. Inicia sesión para descargar y actualizar", "Free. Sign in to download and update");

    // Store, demo and product page.
    m.storeUrl = product.storeUrl;
    m.demoUrl = product.demoMacUrl;

    if (product.productUrl.isNotEmpty())
        m.productUrl = juce::URL (product.productUrl).withParameter ("lang", spanish ? "es" : "en").toString (true);

    // Buy and demo show only when purchase is offered and the matching URL exists.
    m.buy = button (t ("COMPRAR", "BUY"), showPurchase && product.storeUrl.isNotEmpty(), ! c.busy, palette::accent, palette::bg);
    m.demo = button (t ("DESCARGAR DEMO", "DOWNLOAD DEMO"), showPurchase && product.demoMacUrl.isNotEmpty(), ! c.busy, palette::field, palette::text);
    m.view = button (t ("VER PRODUCTO", "VIEW PRODUCT"), product.productUrl.isNotEmpty(), ! c.busy, palette::field, palette::text);

    // Install state.
    switch (state)
    {
        case InstallState::notInstalled:
            m.status = t ("NO INSTALADO", "NOT INSTALLED");
            break;
        case InstallState::versionUnknown:
            m.status = t ("VERSIÓN INSTALADA DESCONOCIDA", "INSTALLED VERSION UNKNOWN");
            break;
        case InstallState::availableUnknown:
            m.status = t ("INSTALADO · VERSIÓN DISPONIBLE SIN CONSULTAR", "INSTALLED · AVAILABLE VERSION NOT RECEIVED");
            break;
        case InstallState::updateAvailable:
            m.status = t ("ACTUALIZACIÓN DISPONIBLE", "UPDATE AVAILABLE");
            break;
        case InstallState::upToDate:
            m.status = t ("AL DÍA", "UP TO DATE");
            break;
        default:
            break;
    }

    // Only these two states recolour the status; every other state stays muted.
    if (state == InstallState::upToDate)
        m.statusColour = palette::currentGreen;
    else if (state == InstallState::updateAvailable)
        m.statusColour = palette::outdatedRed;

    // Release notes.
    m.notes = releaseNotes (e.item);
    // The title is built even when no version is available, and then it ends in the separator.
    m.notesTitle = product.name + juce::String::fromUTF8 (" · ") + available;
    m.changes = button (t ("Ver cambios", "View changes"), m.notes.isNotEmpty(), ! c.busy, palette::field, palette::text);

    // Install button.
    const auto installColour = state == InstallState::upToDate          ? palette::currentGreen
                               : state == InstallState::updateAvailable ? palette::outdatedRed
                                                                        : palette::accent;
    // The label is INSTALL when nothing is installed, UPDATE when an update is available, and
    // REINSTALL otherwise. The colour follows the status colour.
    m.install = button (! installed ? t ("INSTALAR", "INSTALL")
                                    : (state == InstallState::updateAvailable ? t ("ACTUALIZAR", "UPDATE") : t ("REINSTALAR", "REINSTALL")),
                        canInstall,
                        ! c.busy,
                        installColour,
                        palette::bg);
    m.installTooltip = t ("Descarga, descomprime e instala el plugin sin asistente. El sistema puede solicitar permisos.",
                          "Downloads, extracts and installs the plugin without a wizard. The system may request permission.");

    // Primary button.
    if (isCompanion)
    {
        // The companion's download shows only when it can be installed; it also records whether
        // the club is what grants it.
        m.primary = button (t ("DESCARGAR", "DOWNLOAD"), canInstall, ! c.busy, palette::accent, palette::bg);
        m.primaryAction = PrimaryAction::downloadPackage;
        m.primaryFromClub = fromClub;
    }
    else if (kind == "free")
    {
        // The free download is always shown but enabled only when signed in.
        m.primary = button (t ("DESCARGAR", "DOWNLOAD"), true, c.signedIn && ! c.busy, palette::accent, palette::bg);
        m.primaryAction = PrimaryAction::downloadPackage;
    }
    else if (kind == "demo")
    {
        // Without a demo URL, the button stays visible but disabled and greyed.
        const bool enabled = ! c.busy && product.demoMacUrl.isNotEmpty();
        m.primary = button (t ("DESCARGAR DEMO", "DOWNLOAD DEMO"),
                            true,
                            enabled,
                            enabled ? palette::accent : palette::field,
                            enabled ? palette::bg : palette::muted);
        m.primaryAction = PrimaryAction::openDemo;
    }
    else if (kind != "full")
    {
        // Other kinds show this button only when owned, and always disabled. Full non-companion
        // products leave primary as it was default-constructed.
        m.primary = button (t ("DESCARGAR", "DOWNLOAD"), owned, false, palette::field, palette::muted);
    }

    return m;
}
} // namespace kvl
