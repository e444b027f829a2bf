#pragma once

#include "install/PackageOffer.h"
#include "ui/library/LibraryModel.h"
#include "ui/library/ManageMenu.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kvl
{
/** What the view knows beyond an entry when it builds that entry's card. */
struct RowContext
{
    bool signedIn = false;
    bool busy = false;
    bool spanish = true;
    bool clubFresh = false;
    juce::var clubProducts; // the Club state's "products"
    bool flagshipOwned = false; // the account owns the flagship
    bool offline = false; // the entries are the kept library: the service is out of reach
};

/** One button of a card as it is shown. */
struct CardButton
{
    juce::String text;
    bool visible = false;
    bool enabled = false;
    juce::Colour colour, textColour;
};

/** What a card's primary button does. */
enum class PrimaryAction
{
    none,
    downloadPackage, // install (index, true, ...) of the install flow
    openDemo // the demo page in the browser
};

/** Everything a library card shows and does, from its entry. */
struct CardModel
{
    juce::String title, versionLine, ownershipLine, badge, status;
    juce::Colour statusColour;
    juce::String boxImage;

    CardButton primary, install, buy, demo, view, changes;
    PrimaryAction primaryAction = PrimaryAction::none;
    bool primaryFromClub = false;
    bool fromClub = false; // passed to the install flow by the install button

    juce::String storeUrl, demoUrl, productUrl;
    juce::String notesTitle, notes;
    juce::String installTooltip;

    std::vector<ManageItem> manage; // an installed product's Verify, Repair, Uninstall…
};


/** Whether the first entry of the flagship is owned by the account. */
bool flagshipOwned (const std::vector<LibraryEntry>& entries);

/** The entry indices the section shows, in display order: My library
    (freeSection false) or Free and demos, whose "free" products come
    first. */
std::vector<int> sectionEntryOrder (const std::vector<LibraryEntry>& entries, bool freeSection);

CardModel describeCard (const LibraryEntry& entry, const RowContext& context);
} // namespace kvl
