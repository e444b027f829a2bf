/*
 * Decides which products an account may see or download and builds the JSON for the library and
 * for a product's downloads. Ownership comes from account.owned, companions from includedWith,
 * Club access from the account's plan in the fixtures; libraryProducts combines all three with the
 * free products.
 */
#include "Entitlements.h"

#include "HttpAnswers.h"
#include "Packages.h"

#include <algorithm>

namespace kvl::standin
{
namespace
{
    bool contains (const std::vector<std::string>& slugs, const std::string& slug)
    {
        return std::find (slugs.begin(), slugs.end(), slug) != slugs.end();
    }

    juce::var libraryItem (const Product& product, bool owned)
    {
        auto item = std::make_unique<juce::DynamicObject>();
        item->setProperty ("slug", juce::String (product.slug));
        item->setProperty ("name", juce::String (product.name));
        item->setProperty ("kind", juce::String (product.kind));
        item->setProperty ("owned", owned);
        item->setProperty ("current_version", juce::String (product.currentVersion));

        // Every platform gets its member, empty when there is no build
        // for it yet, so that a client never falls back to the version of
        // another platform.
        for (const auto& platform : knownPlatforms())
        {
            const auto version = product.versions.find (platform);
            item->setProperty (juce::Identifier ("current_version_" + platform),
                               juce::String (version != product.versions.end() ? version->second : std::string()));
        }

        item->setProperty ("release_notes", juce::String (product.releaseNotes));
        item->setProperty ("update_highlights", stringArray (product.highlights));
        return juce::var (item.release());
    }
} // namespace

bool mayDownload (const Account& account, const Product& product)
{
    // Companion example: if "b" has includedWith "a" and the account owns "a", it may download
    // "b".
    return product.kind == "free" || product.kind == "demo" || contains (account.owned, product.slug)
           || (! product.includedWith.empty() && contains (account.owned, product.includedWith));
}

bool clubIncludes (const Fixtures& fixtures, const Account& account, const Product& product)
{
    const auto* plan = fixtures.planOf (account);
    // An account without a plan is never covered by the Club.
    return plan != nullptr
           && (contains (plan->products, product.slug) || (! product.includedWith.empty() && contains (plan->products, product.includedWith)));
}

juce::var libraryProducts (const Fixtures& fixtures, const Account& account)
{
    std::vector<std::string> listed;
    juce::Array<juce::var> products;

    // The first time a slug is added decides its owned flag; later sources skip it, so a product
    // that is both bought and free is listed once as owned.
    const auto add = [&] (const Product& product, bool owned)
    {
        if (! contains (listed, product.slug))
        {
            listed.push_back (product.slug);
            products.add (libraryItem (product, owned));
        }
    };

    // Order of the list: bought products, then companions, then Club products, then free ones.
    for (const auto& slug : account.owned)
        add (*fixtures.findProduct (slug), true);

    for (const auto& product : fixtures.products)
    {
        if (! product.includedWith.empty() && contains (account.owned, product.includedWith))
            add (product, false);
    }

    for (const auto& product : fixtures.products)
    {
        // Demos are left out of the Club group; they are not part of the free group below either.
        if (product.kind != "demo" && clubIncludes (fixtures, account, product))
            add (product, false);
    }

    for (const auto& product : fixtures.products)
    {
        if (product.kind == "free")
            add (product, false);
    }

    return products;
}

juce::var downloadsAnswer (const Fixtures& fixtures, const Product& product, const std::string& platform, const std::string& siteUrl, const std::string& first)
{
    juce::Array<juce::var> downloads;

    // packagesFor decides the order, with `first` at the front when it names a package; each
    // address points at the /downloads/ route with the filename encoded.
    for (const auto* package : packagesFor (fixtures, product.slug, platform, first))
        downloads.add (object ({ { "filename", juce::String (package->filename) },
                                 { "url", juce::String (siteUrl + "/downloads/" + urlPathEncoded (package->filename)) },
                                 { "version", juce::String (package->version) },
                                 { "platform", juce::String (package->platform) },
                                 { "size", package->size } }));

    // A platform without a version entry gives an empty current_version.
    const auto version = product.versions.find (platform);

    return object ({ { "product", juce::String (product.slug) },
                     { "platform", juce::String (platform) },
                     { "current_version", juce::String (version != product.versions.end() ? version->second : std::string()) },
                     { "downloads", downloads },
                     { "message", downloads.isEmpty() ? utf8 ("Todavía no hay un instalador publicado para esta plataforma.") : juce::String() } });
}
} // namespace kvl::standin
