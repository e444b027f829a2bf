#pragma once

#include "Fixtures.h"

#include <juce_core/juce_core.h>

/** What an account may see and download, and the answers built from it: the
    library, a product's downloads, the Club state. */
namespace kvl::standin
{
/** Bought, included with something bought, or free to everyone (free
    products and demos). */
bool mayDownload (const Account& account, const Product& product);

/** Part of the account's Club plan, directly or as the companion of a
    product in it. */
bool clubIncludes (const Fixtures& fixtures, const Account& account, const Product& product);

/** The products of the account's library: what it bought, what came
    with that, its Club products and the free products, each once. */
juce::var libraryProducts (const Fixtures& fixtures, const Account& account);

/** The downloads answer of a product on a platform; package addresses
    start with `siteUrl`. `first` names a package that a test switch offers
    before the others (empty: none). */
juce::var downloadsAnswer (const Fixtures& fixtures, const Product& product, const std::string& platform, const std::string& siteUrl, const std::string& first = {});
} // namespace kvl::standin
