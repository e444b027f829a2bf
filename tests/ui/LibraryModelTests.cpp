/*
 * Tests the library model's pure functions. These clean and compare version strings, read the
 * offered version from a catalog item, and choose an install state. collectEntries merges the
 * server's library with the built-in catalog and attaches the installations from one batched scan.
 * A fixture supplies a three-product catalog and a scan callback that records each product it is
 * asked about.
 */
#include "UiTestSupport.h"
#include "ui/library/LibraryModel.h"

#include <gtest/gtest.h>

#include <map>

using kvl::test::installation;
using kvl::test::json;

namespace
{
// The name is built from the slug, so a test can tell a catalog-derived name from one sent by the
// server.
kvl::Product product (const char* slug, const char* kind)
{
    kvl::Product p;
    p.slug = slug;
    p.name = juce::String ("Name of ") + slug;
    p.kind = kind;
    return p;
}

// Three catalog products; "b" is installed.
struct Fixture
{
    std::vector<kvl::Product> catalog { product ("a", "full"), product ("b", "free"), product ("c", "demo") };
    // scans counts how often each slug was looked at, and calls counts invocations of the
    // callback, so tests can check one batched scan.
    std::map<juce::String, int> scans;
    int calls = 0;

    // The returned callback captures this, so the Fixture must outlive it. It returns one
    // installation list per input product in the same order, and only "b" gets an installation.
    kvl::InstallationScan scan()
    {
        return [this] (const std::vector<kvl::Product>& products)
        {
            ++calls;
            std::vector<std::vector<kvl::Installation>> found;

            for (const auto& p : products)
            {
                ++scans[p.slug];
                found.push_back (p.slug == "b" ? std::vector<kvl::Installation> { installation ("AU", "1.0") } : std::vector<kvl::Installation> {});
            }

            return found;
        };
    }
};

juce::StringArray slugs (const std::vector<kvl::LibraryEntry>& entries)
{
    juce::StringArray result;

    for (const auto& e : entries)
        result.add (e.product.slug);

    return result;
}
} // namespace

// After trimming surrounding whitespace, only two to four non-empty digit runs joined by single
// dots are kept. Anything else, including a prefix, suffix, inner space or lone number, gives an
// empty string.
TEST (CleanUpdateVersion, AcceptsTwoToFourRunsOfDigitsOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        { "1.2", "1.2" },
        { "3.0.18", "3.0.18" },
        { "1.0.0.7", "1.0.0.7" },
        { "  1.2 \n", "1.2" },
        { "3", "" },
        { "1.2.3.4.5", "" },
        { "1..2", "" },
        { "1.2.", "" },
        { ".1.2", "" },
        { "v1.2", "" },
        { "1.2-beta", "" },
        { "1. 2", "" },
        { "", "" },
    };

    for (const auto& [text, expected] : cases)

    {
        EXPECT_EQ (kvl::cleanUpdateVersion (text), juce::String (expected)) << "'" << text << "'";
    }
}

// Parts compare numerically, so "1.10" beats "1.9", and a missing part counts as 0, so "1.2" and
// "1.2.0" are equal and neither is newer.
TEST (NewerVersion, ComparesPartByPartWithMissingPartsAsZero)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "1.2", "1.2.0", false },
        { "1.2.0", "1.2", false },
        { "1.10", "1.9", true },
        { "1.9", "1.10", false },
        { "2", "1.9.9", true },
        { "1.2.1", "1.2", true },
        { "3.0.18", "3.0.17", true },
        { "3.0.17", "3.0.18", false },
        { "1.2", "1.2", false },
        { "1.x", "1.0", false }, // no digits reads as 0
        { "1.5abc", "1.4", true }, // the leading number counts
        { "99999999999999999999999.1", "1.0", true }, // huge parts do not wrap around
    };

    for (const auto& [a, b, expected] : cases)

    {
        EXPECT_EQ (kvl::newerVersion (a, b), expected) << a << " vs " << b;
    }
}

// When current_version_macos is present it decides alone, even empty or invalid. The generic
// member is cleaned like cleanUpdateVersion, a current_version_windows member is not read, and a
// non-object item gives an empty string.
TEST (AvailableVersion, PlatformMemberWinsWheneverPresent)
{
    const std::pair<const char*, const char*> cases[] = {
        { R"({"current_version_macos": "", "current_version": "1.2"})", "" },
        { R"({"current_version_macos": "beta", "current_version": "1.2"})", "" },
        { R"({"current_version_macos": "2.0", "current_version": "1.2"})", "2.0" },
        { R"({"current_version": " 1.2 "})", "1.2" },
        { R"({"current_version": "1.2.3.4.5"})", "" },
        { R"({"current_version_windows": "9.9"})", "" },
        { "{}", "" },
        { "null", "" },
    };

    for (const auto& [item, expected] : cases)

    {
        EXPECT_EQ (kvl::availableVersion (json (item)), juce::String (expected)) << item;
    }
}

// The cases run in precedence order. No installation gives notInstalled. Any installation older
// than the offer gives updateAvailable, even alongside an unknown version. An unknown version with
// nothing older gives versionUnknown, an unusable offer gives availableUnknown, and otherwise
// upToDate, including a newer installed version.
TEST (UpdateState, FollowsThePrecedenceOfUpdateUnknownAndOffered)
{
    using S = kvl::InstallState;
    const struct
    {
        std::vector<kvl::Installation> installed;
        const char* offered;
        bool ignoreApps;
        int expected;
    } cases[] = {
        { {}, "1.0", false, S::notInstalled },
        { { installation ("AU", "3.0.18"), installation ("VST3", "3.0.17") }, "3.0.18", false, S::updateAvailable },
        { { installation ("AU", ""), installation ("VST3", "1.0") }, "2.0", false, S::updateAvailable },
        { { installation ("AU", ""), installation ("VST3", "1.0") }, "1.0", false, S::versionUnknown },
        { { installation ("AU", "1.0") }, "", false, S::availableUnknown },
        { { installation ("AU", "1.0") }, "not a version", false, S::availableUnknown },
        { { installation ("AU", "1.0") }, " 1.0 ", false, S::upToDate },
        { { installation ("AU", "1.1") }, "1.0", false, S::upToDate },
        { { installation ("APP", "1.0") }, "2.0", true, S::notInstalled },
        { { installation ("APP", "1.0"), installation ("VST3", "2.0") }, "2.0", true, S::upToDate },
        { { installation ("APP", "1.0"), installation ("VST3", "2.0") }, "2.0", false, S::updateAvailable },
    };

    // An index loop so a failure reports the case number.
    for (size_t i = 0; i < std::size (cases); ++i)

    {
        // With ignoreApps set, APP installations are dropped first, so an APP-only product reads
        // as notInstalled.
        EXPECT_EQ (kvl::updateState (cases[i].installed, cases[i].offered, cases[i].ignoreApps), cases[i].expected) << "case " << i;
    }
}

// A void library, as when signed out, lists the catalog alone.
TEST (CollectEntries, SignedOutListsTheCatalogInOrderWithInstallations)
{
    Fixture f;
    const auto entries = kvl::collectEntries (juce::var(), f.catalog, f.scan());

    EXPECT_EQ (slugs (entries), juce::StringArray ({ "a", "b", "c" }));

    for (const auto& e : entries)

    {
        EXPECT_TRUE (e.item.isVoid());
    }

    ASSERT_EQ (entries[1].installations.size(), 1u);
    EXPECT_EQ (entries[1].installations[0].version, "1.0");
    // Each product is scanned exactly once, and the whole list goes through a single scan call.
    EXPECT_EQ (f.scans, (std::map<juce::String, int> { { "a", 1 }, { "b", 1 }, { "c", 1 } }));
    EXPECT_EQ (f.calls, 1);
}

TEST (CollectEntries, LibraryProductsComeFirstInServerOrder)
{
    Fixture f;
    const auto library = json (R"({"products": [
        {"slug": "c", "owned": true},
        {"slug": "new-thing", "name": "New Thing", "kind": "full"},
        {"slug": "c"}
    ]})");

    const auto entries = kvl::collectEntries (library, f.catalog, f.scan());

    // Known product moved to the server's position, unknown one kept with its
    // own name and kind, a repeated slug listed twice, then the rest of the
    // catalog in catalog order.
    EXPECT_EQ (slugs (entries), juce::StringArray ({ "c", "new-thing", "c", "a", "b" }));
    // A known slug takes the catalog's product data but keeps the server's item, so "owned" still
    // reads true.
    EXPECT_EQ (entries[0].product.name, "Name of c");
    EXPECT_TRUE ((bool) entries[0].item["owned"]);
    EXPECT_EQ (entries[1].product.name, "New Thing");
    EXPECT_EQ (entries[1].product.kind, "full");
    // An unknown product has no box image, since it has no catalog entry to take one from.
    EXPECT_TRUE (entries[1].product.boxImage.isEmpty());
    // Catalog products appended after the server's list carry a void item.
    EXPECT_TRUE (entries[3].item.isVoid());
    // Entry 4 is "b"; the scan result still follows it after reordering.
    EXPECT_EQ (entries[4].installations.size(), 1u);
}

// Anything but an object with a products array, including a top-level array, falls back to the
// catalog alone.
TEST (CollectEntries, LibraryWithoutProductArrayGivesTheCatalogAlone)
{
    for (const auto* text : { "{}", R"({"products": {"slug": "c"}})", R"({"products": "c"})", "[1, 2]" })
    {
        Fixture f;
        EXPECT_EQ (slugs (kvl::collectEntries (json (text), f.catalog, f.scan())), juce::StringArray ({ "a", "b", "c" })) << text;
    }
}
