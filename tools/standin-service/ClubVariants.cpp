/*
 * Maps Club variant names to values through one table, which serves both directions. Builds the
 * Club price list each variant serves from the fixture prices, which stay untouched because the
 * plans are deep copies.
 */
#include "ClubVariants.h"

#include <utility>

namespace kvl::standin
{
namespace
{
    const std::pair<ClubVariant, const char*> variantNames[] = {
        { ClubVariant::normal, "normal" },
        { ClubVariant::unavailable, "unavailable" },
        { ClubVariant::serverError, "server_error" },
        { ClubVariant::priceAsString, "price_as_string" },
        { ClubVariant::taxMissing, "tax_missing" },
        { ClubVariant::otherCurrency, "other_currency" },
        { ClubVariant::twoClubPlans, "two_club_plans" },
    };

    /** A deep copy of the plan of that name in the list, or void. */
    juce::var copyOfPlan (const juce::var& prices, const char* plan)
    {
        // Only the first element whose "plan" matches is copied. A missing list or plan gives
        // void, and set then does nothing to it.
        if (const auto* list = prices.getArray())
            for (const auto& element : *list)
                if (element["plan"].toString() == plan)
                    return element.clone();

        return {};
    }

    void set (juce::var& plan, const char* name, const juce::var& value)
    {
        if (auto* object = plan.getDynamicObject())
            object->setProperty (name, value);
    }
} // namespace

std::optional<ClubVariant> clubVariantNamed (const std::string& name)
{
    for (const auto& [variant, text] : variantNames)
        if (name == text)
            return variant;

    return std::nullopt;
}

const char* nameOf (ClubVariant variant)
{
    for (const auto& [candidate, text] : variantNames)
        if (candidate == variant)
            return text;

    return "";
}

juce::var clubPrices (const juce::var& prices, ClubVariant variant)
{
    auto club = copyOfPlan (prices, "club");
    auto plus = copyOfPlan (prices, "plus");
    // plans holds the same objects as club and plus, since a var shares its DynamicObject, so the
    // changes below show in plans. Only twoClubPlans clones again to get a separate third plan.
    juce::Array<juce::var> plans { club, plus };

    switch (variant)
    {
        case ClubVariant::priceAsString:
            // A number such as 999 becomes the text "999".
            set (club, "price_minor", club["price_minor"].toString());
            break;
        case ClubVariant::taxMissing:
            if (auto* object = plus.getDynamicObject())
                object->removeProperty ("tax_included");
            break;
        case ClubVariant::otherCurrency:
            set (club, "currency", "USD");
            set (plus, "interval", "year");
            break;
        case ClubVariant::twoClubPlans:
        {
            auto later = club.clone();
            set (later, "price_minor", 1099);
            plans.add (later);
            break;
        }
        case ClubVariant::normal:
        case ClubVariant::unavailable:
        case ClubVariant::serverError:
            // These variants get the fixture list itself, with every plan it holds, not only club
            // and plus.
            return prices;
    }

    return plans;
}
} // namespace kvl::standin
