#pragma once

#include "ui/UiLanguage.h"

#include <juce_core/juce_core.h>

namespace kvl
{
/** The Club section's text for key in the given language (any value
    outside the six languages reads English); the key itself when the table
    has no such row. */
juce::String clubText (UiLanguage language, const juce::String& key);

/** Every key of the Club text table, in table order. */
juce::StringArray clubTextKeys();

/** A price in minor units as the Club section shows it: "€9.99/month" in
    English, "9,99 €/mes" in Spanish, "12,50 USD/year" for another currency
    and interval. */
juce::String formatClubPrice (int minor, const juce::String& currency, const juce::String& interval, UiLanguage language);

/** The two plan prices of the Club section. */
struct ClubPrices
{
    juce::String club, plus;
};

/** The prices of a "plans" array: each element with a positive integer
    "price_minor", "currency" "EUR", "interval" "month" and "tax_included"
    true sets its plan's price (a later element wins); a plan without such
    an element, or a value that is no array, reads "price unavailable". */
ClubPrices clubPlanPrices (const juce::var& plans, UiLanguage language);
} // namespace kvl
