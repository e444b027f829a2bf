#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/** The Club answers a test scope can switch to, so that every way the
    program reads them can be seen: a service that cannot tell the account's
    Club state, one that fails, and price lists the program must not show or
    must choose from. */
namespace kvl::standin
{
enum class ClubVariant
{
    normal,
    unavailable, ///< /club answers "available": false, with the prices only
    serverError, ///< /club and /club/prices answer 503 with a JSON error
    priceAsString, ///< the club plan's "price_minor" is the text "999"
    taxMissing, ///< the plus plan has no "tax_included"
    otherCurrency, ///< the club plan in USD, the plus plan per year
    twoClubPlans ///< a second club plan (10.99 €) after the first one
};

std::optional<ClubVariant> clubVariantNamed (const std::string& name);
const char* nameOf (ClubVariant variant);

/** The scope switch that holds the variant's name. */
inline constexpr const char* clubSwitch = "club";

/** The "plans" array of both Club answers in the variant. */
juce::var clubPrices (const juce::var& prices, ClubVariant variant);
} // namespace kvl::standin
