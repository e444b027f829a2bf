#pragma once

#include "plus/VideoCatalog.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kvl
{
/** One video of the PLUS section with its thumbnail (null until loaded,
    and again after eviction). */
struct PlusItem
{
    plus::Video video;
    juce::Image thumbnail;
};

/** The most thumbnails the section holds at once. */
constexpr int maxHeldThumbnails = 24;

/** The highlighted line of the section's header card: the section's
    message when there is one, else what the list holds (counting every
    video, filtered or not) or why it is empty. */
juce::String plusHeadline (bool signedIn, bool loaded, const juce::String& message, size_t videoCount, bool spanish);

/** Every category of the items once (exact comparison), sorted ignoring case. */
juce::StringArray plusCategories (const std::vector<PlusItem>& items);

/** Whether an item is shown under the filter (empty: every item). */
bool inPlusCategory (const PlusItem& item, const juce::String& filter);

/** Notes id as the newest loaded thumbnail and evicts the oldest beyond
    the limit from both lists; returns the evicted ids, whose thumbnails
    the caller lets go (they are fetched again when seen again). */
juce::StringArray keepThumbnail (juce::StringArray& loaded, juce::StringArray& requested, const juce::String& id);
} // namespace kvl
