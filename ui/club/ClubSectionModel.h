#pragma once

#include "ui/club/ClubText.h"
#include "ui/library/LibraryModel.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kvl
{
/** One button of a Club card as it is shown. */
struct ClubButtonModel
{
    juce::String caption;
    bool visible = false;
    bool enabled = false;
};

/** Everything one card of the Club section shows and does. */
struct ClubCardModel
{
    juce::String id; // the card's component id
    int height = 140;
    juce::String title, subtitle, detail, footnote, status;
    juce::Colour statusColour, footnoteColour;
    juce::String boxImage; // file name of the product box, empty for none

    ClubButtonModel primary, third, changes;
    int entryIndex = -1; // the entry the primary button installs, -1 for none
    juce::String notesTitle, notes; // the release-notes box
};

/** The texts of the price comparison. */
struct ClubPlansModel
{
    juce::String clubTitle, plusTitle, clubPrice, plusPrice, sharedLine, plusExtra, note;
};

/** The whole Club section, top to bottom: subscription card, plans,
    heading, one card per included product (or the no-plugins card) and the
    PLUS card. */
struct ClubSectionModel
{
    ClubCardModel subscription;
    ClubPlansModel plans;
    ClubCardModel heading;
    std::vector<ClubCardModel> products; // empty: noPlugins is shown instead
    ClubCardModel noPlugins;
    ClubCardModel plus;
};

/** What the view knows when it builds the Club section. */
struct ClubContext
{
    juce::var state; // the last Club document
    bool fresh = false; // the document is current for a signed-in user
    bool signedIn = false;
    bool busy = false;
    bool spanish = false; // the Spanish/English choice of the main view
    UiLanguage language = UiLanguage::English;
};

inline constexpr int clubPlansHeight = 158;

/** Whether the "products" of a Club document name the slug. */
bool clubPlanIncludes (const juce::var& products, const juce::String& slug);

ClubSectionModel describeClubSection (const ClubContext& context,
                                      const std::vector<LibraryEntry>& entries,
                                      const std::vector<Product>& products);
} // namespace kvl
