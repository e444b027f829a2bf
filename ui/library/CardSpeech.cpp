/*
 * Builds what screen readers say for a library card. A one-line summary of the name, install state
 * and versions becomes the card's title. The badge and ownership line of the model the card
 * currently shows become its description, and its buttons are named after the card's title.
 */
#include "ui/library/CardSpeech.h"

#include "platform/Bilingual.h"
#include "ui/Accessibility.h"
#include "ui/library/CardModel.h"
#include "ui/library/LibraryCard.h"

namespace kvl
{
namespace
{
    /** The versions installed, each once, in the scanner's order; standalone
        applications count as the install state counts them. */
    juce::StringArray installedVersions (const LibraryEntry& entry, bool ignoreApps, bool& unknown)
    {
        juce::StringArray versions;

        for (const auto& installation : entry.installations)
        {
            // For the companion, APP installations are skipped, so the spoken versions agree with
            // the state that cardSummary computes with the same flag.
            if (ignoreApps && installation.format == "APP")
                continue;

            // unknown is only ever set, never cleared, so the caller starts it false. A version
            // repeated across formats is spoken once.
            if (installation.version.isEmpty())
                unknown = true;
            else
                versions.addIfNotAlreadyThere (installation.version);
        }

        return versions;
    }
} // namespace

juce::String cardSummary (const LibraryEntry& entry, bool spanish)
{
    const auto t = [spanish] (const char* es, const char* en)
    { return platform::bilingual (spanish, es, en); };
    const bool ignoreApps = entry.product.slug == companionSlug;
    const auto available = availableVersion (entry.item);
    const auto state = updateState (entry.installations, available, ignoreApps);

    bool unknown = false;
    const auto versions = installedVersions (entry, ignoreApps, unknown);
    juce::StringArray parts { entry.product.name };

    if (state == InstallState::notInstalled)
    {
        parts.add (t ("no instalado", "not installed"));

        if (available.isNotEmpty())
            parts.add (available + t (" disponible", " available"));

        return parts.joinIntoString (", ");
    }

    // Example: versions 1.0 and 1.1 with 1.2 available read "X, installed 1.0 and 1.1, update to
    // 1.2 available". When no counted installation has a version, the list is empty and trim drops
    // the trailing space.
    parts.add ((t ("instalado ", "installed ") + versions.joinIntoString (t (" y ", " and "))).trim());

    if (state == InstallState::updateAvailable)
        parts.add (t ("actualización a ", "update to ") + available + t (" disponible", " available"));
    else if (state == InstallState::upToDate)
        parts.add (t ("al día", "up to date"));
    else if (state == InstallState::versionUnknown || unknown)
        parts.add (t ("versión desconocida", "version unknown"));

    return parts.joinIntoString (", ");
}

void speakLibraryCard (LibraryCard& card, const LibraryEntry& entry, bool spanish)
{
    // shown() is the model the card currently displays, so the description matches what is on
    // screen.
    const auto& shown = card.shown();
    card.setTitle (cardSummary (entry, spanish));
    card.setDescription (sentences ({ spokenCaption (shown.badge), shown.ownershipLine }));
    nameButtonsFor (card, shown.title);
}
} // namespace kvl
