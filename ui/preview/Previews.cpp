/*
 * Implements the MainComponent methods the design previews call. Each one replaces the view's data
 * with a local fixture or filter, sets the tab and language flags, and rebuilds and lays out the
 * rows. Where a check is asked for, it then reads the rebuilt cards back, prints one PASS or FAIL
 * line through printPreviewLine and returns the result as the preview's outcome. The cards are
 * inspected only after applyLanguage, or after rebuildRows, resized and repaint, so they reflect
 * the new entries.
 */
#include "ui/MainComponent.h"

#include "plus/VideoCatalog.h"
#include "ui/TimerTick.h"
#include "ui/club/ClubCard.h"
#include "ui/club/ClubText.h"
#include "ui/library/CardModel.h"
#include "ui/library/LibraryCard.h"
#include "ui/preview/PreviewOptions.h"

namespace kvl
{
namespace
{
    /** The account library item of one product in the update previews: not
        owned, and offering a release with notes unless the service is
        taken to be unreachable. */
    juce::var updateFixtureItem (const Product& product, bool offline)
    {
        // Every fixture item is unowned. The offline form leaves out current_version and
        // release_notes, so no offered version can be read from it.
        auto item = object ({ { "owned", false },
                              { "name", product.name },
                              { "kind", product.kind },
                              { "slug", product.slug } });

        if (! offline)
        {
            // The flagship is offered 3.0.18, the version the checks below look for. Every other
            // product gets 1.0.54.
            item.getDynamicObject()->setProperty ("current_version", product.slug == flagshipSlug ? "3.0.18" : "1.0.54");
            item.getDynamicObject()->setProperty ("release_notes",
                                                  juce::String::fromUTF8 ("Mejoras\n- Menor consumo de CPU\nCorrecciones\n- Detección de versiones por plataforma"));
        }

        return item;
    }

    const LibraryCard* libraryCard (const std::vector<std::unique_ptr<juce::Component>>& cards, size_t index)
    {
        // Returns null both for an index past the end and for a component that is not a
        // LibraryCard, so callers test one pointer.
        return index < cards.size() ? dynamic_cast<const LibraryCard*> (cards[index].get()) : nullptr;
    }

    /** The installed versions a card line names, without the offered one
        that follows the separator: a check of the installed version must
        not be satisfied by the fixture's own available version. */
    juce::String installedPart (const juce::String& line, const char* separator)
    {
        // Example: with the separator "   |   ", the line "3.0.18   |   3.0.20" gives "3.0.18". A
        // line without the separator comes back whole.
        return line.upToFirstOccurrenceOf (separator, false, false);
    }

    const ClubCard* clubCardTitled (const std::vector<std::unique_ptr<juce::Component>>& cards, const juce::String& title)
    {
        // Returns the first ClubCard whose title matches exactly. Components of other types are
        // skipped.
        for (const auto& card : cards)
            if (const auto* club = dynamic_cast<const ClubCard*> (card.get()); club != nullptr && club->title == title)
                return club;

        return nullptr;
    }

    bool shownAs (const juce::TextButton& button, const juce::String& caption)
    {
        // A button counts only when it is visible, enabled and captioned exactly; a hidden button
        // with the right text fails.
        return button.isVisible() && button.isEnabled() && button.getButtonText() == caption;
    }

    juce::String passOrFail (bool passed)
    {
        return passed ? "PASS" : "FAIL";
    }
} // namespace

bool MainComponent::showUpdatePreview (bool offline, bool club)
{
    // Keeps only the flagship and the "drumforge_pro" product. Each is paired with its fixture
    // item and with whatever installations the scan finds on this machine.
    entries.clear();

    for (const auto& product : catalog())
        if (product.slug == flagshipSlug || product.slug == "drumforge_pro")
            entries.push_back ({ product, updateFixtureItem (product, offline), scanInstallations (product) });

    // Id 1 is Spanish. The expected status texts below are Spanish, so the checks depend on this.
    // applyLanguage then rebuilds and lays out the rows.
    languageId = 1;
    spanish = true;
    languageBox.setSelectedId (languageId, juce::dontSendNotification);
    clubOpen = club;
    freeOpen = false;
    applyLanguage();

    // Fails when neither product was in the catalogue or no card was built, so a check never
    // passes on an empty view.
    if (entries.empty() || cards.empty())
        return false;

    if (club)
    {
        const auto* card = clubCardTitled (cards, "Velmira");

        if (card == nullptr)
            return false;

        // Offline, the card must say the offered version was not consulted. With the release
        // fixture, it must show the Spanish up-to-date text from clubText.
        const auto expectedStatus = offline ? juce::String::fromUTF8 ("VERSIÓN DISPONIBLE SIN CONSULTAR")
                                            : clubText (UiLanguage::Spanish, "version_up_to_date");
        // 3.0.18 must appear in the part before "  ·  ", so the fixture's offered 3.0.18 after the
        // separator cannot satisfy the check.
        const bool passed = installedPart (card->subtitle, "  ·  ").contains ("3.0.18") && card->status == expectedStatus;

        printPreviewLine (juce::String ("Club Velmira actual installed metadata / ")
                          + (offline ? "server unavailable" : "release fixture")
                          + ": " + passOrFail (passed));
        return passed;
    }

    // Library view: the first card must show 3.0.18 before "   |   " and the Spanish status
    // expected for each case.
    const auto* card = libraryCard (cards, 0);
    const auto expectedStatus = offline ? juce::String::fromUTF8 ("INSTALADO · VERSIÓN DISPONIBLE SIN CONSULTAR")
                                        : juce::String::fromUTF8 ("AL DÍA");
    const bool passed = card != nullptr
                        && installedPart (card->shown().versionLine, "   |   ").contains ("3.0.18")
                        && card->shown().status == expectedStatus;

    printPreviewLine (juce::String ("Velmira actual installed metadata / ")
                      + (offline ? "server unavailable" : "3.0.18 release fixture")
                      + ": " + passOrFail (passed));
    return passed;
}

bool MainComponent::showFxPreview (bool club)
{
    // Both products must be in the catalogue; otherwise the preview fails without touching the
    // view.
    std::optional<Product> companion, flagship;

    for (const auto& product : catalog())
    {
        if (product.slug == companionSlug)
            companion = product;
        else if (product.slug == flagshipSlug)
            flagship = product;
    }

    if (! companion.has_value() || ! flagship.has_value())
        return false;

    // The companion is unowned but offered 3.0.18. The flagship is owned only in the purchase
    // variant, so in the Club variant its access must come from clubState. The empty third member
    // means no installations.
    entries = { Entry { *companion, object ({ { "owned", false }, { "current_version", "3.0.18" } }), {} },
                Entry { *flagship, object ({ { "owned", ! club } }), {} } };

    signedIn = true;
    freeOpen = false;
    clubOpen = false;

    if (club)
    {
        // The Club state lists both slugs and takes the current steady time as its load time. The
        // purchase variant clears the state and zeroes the time.
        clubState = object ({ { "available", true },
                              { "products", juce::var (juce::Array<juce::var> { companion->slug, flagship->slug }) } });
        clubLoadedAt = steadyMilliseconds();
    }
    else
    {
        clubState = juce::var();
        clubLoadedAt = 0;
    }

    // Visibility is set before the rows are rebuilt, then layout and paint follow; the card checks
    // below read the rebuilt cards.
    updateVisibility();
    rebuildRows();
    resized();
    repaint();

    const auto* companionCard = libraryCard (cards, 0);
    const auto* flagshipCard = libraryCard (cards, 1);
    // The companion's ownership line must name "Club" in the Club variant and "Velmira" otherwise;
    // the match ignores case.
    const auto inclusion = club ? "Club" : "Velmira";

    const bool companionPasses = companionCard != nullptr
                                 && companionCard->hasBoxImage()
                                 && shownAs (companionCard->primaryButton, t ("DESCARGAR", "DOWNLOAD"))
                                 && shownAs (companionCard->installButton, t ("INSTALAR", "INSTALL"))
                                 && companionCard->shown().versionLine.contains ("3.0.18")
                                 && companionCard->shown().ownershipLine.containsIgnoreCase (inclusion);

    // In both variants the flagship must be installable, show no buy button and name "Velmira FX"
    // in its ownership line.
    const bool flagshipPasses = flagshipCard != nullptr
                                && flagshipCard->installButton.isVisible()
                                && flagshipCard->installButton.isEnabled()
                                && ! flagshipCard->buyButton.isVisible()
                                && flagshipCard->shown().ownershipLine.containsIgnoreCase ("Velmira FX");

    const bool passed = companionPasses && flagshipPasses;
    printPreviewLine (juce::String ("Velmira FX ") + (club ? "Club" : "Velmira purchase") + " interface " + passOrFail (passed));
    return passed;
}

void MainComponent::showSettingsPreview (bool useSpanish, bool check)
{
    // Id 1 is Spanish and 2 is English, matching changeLanguage's fallback.
    languageId = useSpanish ? 1 : 2;
    spanish = useSpanish;
    languageBox.setSelectedId (languageId, juce::dontSendNotification);
    applyLanguage();
    openSettings();

    // openSettings has already filled noticeText. The check form sets it again and repaints, so
    // the panel shows the notice the settings check examines.
    if (check)
    {
        settingsPanel->noticeText = settingsUpdateNotice();
        settingsPanel->repaint();
    }
}

void MainComponent::showPlusPreview (const juce::var& document)
{
    plusOpen = true;
    plusLoaded = true;
    clubOpen = false;

    std::vector<plus::Video> videos;
    // A void or unparsable document leaves the Plus list empty and signedIn as it was. Only a
    // parsed catalogue signs in and appends its videos, moved out of the local vector.
    if (! document.isVoid() && plus::parseCatalog (document, videos).wasOk())
    {
        signedIn = true;
        for (auto& video : videos)
            plusItems.push_back ({ std::move (video), {} });
    }

    // The category box offers only the all-categories item, id 1, selected without a notification.
    categoryBox.clear (juce::dontSendNotification);
    categoryBox.addItem (t ("Todas las categorías", "All categories"), 1);
    categoryBox.setSelectedId (1, juce::dontSendNotification);
    setStatus (t ("Vista de diseño · Datos de prueba locales", "Design preview · Local test data"));

    rebuildRows();
    updateVisibility();
    resized();
    repaint();
}

void MainComponent::showFreePreview()
{
    // Erases every entry whose kind is not "free".
    entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const Entry& entry)
                                   { return entry.product.kind != "free"; }),
                   entries.end());

    // freeOpen is true only when none of the remaining entries has an installation. With no
    // entries left, none_of also gives true.
    freeOpen = std::none_of (entries.begin(), entries.end(), [] (const Entry& entry)
                             { return ! entry.installations.empty(); });
    rebuildRows();
    resized();
    repaint();
}

void MainComponent::showClubPreview()
{
    clubOpen = true;
    rebuildRows();
    resized();
    repaint();
}

void MainComponent::showExplorePreview()
{
    clubOpen = false;
    freeOpen = true;
    rebuildRows();
    resized();
    repaint();
}
} // namespace kvl
