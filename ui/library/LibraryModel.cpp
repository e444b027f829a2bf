/*
 * Builds the list of library entries from the account library and the catalog, and classifies each
 * product's installations by version. collectEntries matches each library item to a catalog
 * product by slug, then adds the catalog products the library lacks, and then lets the
 * installation scan fill in the installations. cleanUpdateVersion, newerVersion and updateState
 * reduce the version strings to one InstallState value.
 */
#include "ui/library/LibraryModel.h"

#include <algorithm>
#include <limits>

namespace kvl
{
namespace
{
    // A linear search: collectEntries calls it once per catalog product, so the cost grows with
    // library size times catalog size.
    bool hasEntryForSlug (const std::vector<LibraryEntry>& entries, const juce::String& slug)
    {
        return std::any_of (entries.begin(), entries.end(), [&] (const LibraryEntry& e)
                            { return e.product.slug == slug; });
    }

    Product productForItem (const juce::var& element, const std::vector<Product>& catalogProducts)
    {
        // An item whose slug matches no catalog product still gets an entry, built from the item's
        // own name and kind.
        const auto slug = element["slug"].toString();

        for (const auto& product : catalogProducts)
            if (product.slug == slug)
                return product;

        Product unknown;
        unknown.slug = slug;
        unknown.name = element["name"].toString();
        unknown.kind = element["kind"].toString();
        return unknown;
    }

    // Reads a version part the way a decimal parser reads a leading number:
    // an optional sign, then digits; no digits gives 0. Saturates instead of
    // overflowing on absurdly long parts.
    juce::int64 leadingNumber (const juce::String& part)
    {
        auto p = part.trimStart().getCharPointer();
        bool negative = false;

        // The sign is consumed, so "+7" reads as 7 and "-7" as -7.
        if (*p == '-' || *p == '+')
            negative = (p.getAndAdvance() == '-');

        // A cap of a tenth of the maximum, minus 10, keeps value * 10 + digit from overflowing on
        // the next step. Any longer run of digits stays at the cap.
        constexpr auto limit = std::numeric_limits<juce::int64>::max() / 10 - 10;
        juce::int64 value = 0;

        while (juce::CharacterFunctions::isDigit (*p))
        {
            value = std::min (limit, value * 10 + (p.getAndAdvance() - '0'));
        }

        return negative ? -value : value;
    }
} // namespace

std::vector<LibraryEntry> collectEntries (const juce::var& library,
                                          const std::vector<Product>& catalogProducts,
                                          const InstallationScan& scan)
{
    std::vector<LibraryEntry> entries;

    if (const auto* products = library["products"].getArray())
    {
        for (const auto& element : *products)
            entries.push_back ({ productForItem (element, catalogProducts), element, {} });
    }

    for (const auto& product : catalogProducts)
        if (! hasEntryForSlug (entries, product.slug))
            entries.push_back ({ product, juce::var(), {} });

    scanEntries (entries, scan);
    return entries;
}

juce::String cleanUpdateVersion (juce::String text)
{
    text = text.trim();
    const auto parts = juce::StringArray::fromTokens (text, ".", "");

    if (parts.size() < 2 || parts.size() > 4)
        return {};

    for (const auto& part : parts)
        if (part.isEmpty() || ! part.containsOnly ("0123456789"))
            return {};

    return text;
}

juce::String availableVersion (const juce::var& item)
{
    // The member name ends in packagePlatform's text, so each platform reads its own key before
    // the shared "current_version".
    const juce::Identifier platformKey ("current_version_" + packagePlatform());

    if (const auto* object = item.getDynamicObject(); object != nullptr && object->hasProperty (platformKey))
        return cleanUpdateVersion (object->getProperty (platformKey).toString());

    return cleanUpdateVersion (item["current_version"].toString());
}

bool newerVersion (juce::String a, juce::String b)
{
    const auto left = juce::StringArray::fromTokens (a, ".", "");
    const auto right = juce::StringArray::fromTokens (b, ".", "");

    // Missing parts count as 0, so "3.0" and "3.0.0" are equal and neither is newer. "3.0.19"
    // against "3.0.18" returns true at the third part.
    for (int i = 0; i < std::max (left.size(), right.size()); ++i)
    {
        const auto x = i < left.size() ? leadingNumber (left[i]) : 0;
        const auto y = i < right.size() ? leadingNumber (right[i]) : 0;

        if (x != y)
            return x > y;
    }

    return false;
}

int updateState (const std::vector<Installation>& installations, const juce::String& available, bool ignoreApps)
{
    const auto offered = cleanUpdateVersion (available);
    bool anyRelevant = false, unknown = false, newer = false;

    for (const auto& installation : installations)
    {
        if (ignoreApps && installation.format == "APP")
            continue;

        anyRelevant = true;
        const auto installed = cleanUpdateVersion (installation.version);

        // An installation whose version does not clean up marks the version as unknown. An update
        // found on another installation still takes precedence below.
        if (installed.isEmpty())
            unknown = true;
        else if (offered.isNotEmpty() && newerVersion (offered, installed))
            newer = true;
    }

    // The order of checks sets the precedence: updateAvailable, then versionUnknown, then
    // availableUnknown, then upToDate. For example, installations "3.0.18" and "x" with "3.0.19"
    // offered give updateAvailable.
    if (! anyRelevant)
        return InstallState::notInstalled;
    if (newer)
        return InstallState::updateAvailable;
    if (unknown)
        return InstallState::versionUnknown;
    if (offered.isEmpty())
        return InstallState::availableUnknown;
    return InstallState::upToDate;
}
} // namespace kvl
