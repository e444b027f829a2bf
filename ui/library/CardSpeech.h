#pragma once

#include "ui/library/LibraryModel.h"

namespace kvl
{
class LibraryCard;

/** What a screen reader says first of a library card: the product, what is
    installed and what is offered, e.g. "Velmira, installed 3.0.18, update
    to 3.0.19 available" or "Drumforge, not installed, 1.0.54 available". */
juce::String cardSummary (const LibraryEntry& entry, bool spanish);

/** Gives a card of entry its title (the summary), its description (the
    badge and the ownership line) and names its buttons after the product. */
void speakLibraryCard (LibraryCard& card, const LibraryEntry& entry, bool spanish);
} // namespace kvl
