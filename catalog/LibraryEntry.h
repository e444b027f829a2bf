#pragma once

#include "catalog/Catalog.h"
#include "catalog/InstallationScanner.h"

#include <functional>
#include <vector>

namespace kvl
{
/** One product as the program knows it: the catalog record, the product's
    object from the account library (void when the account does not list it)
    and its installations on this computer. A plain value, copied into the
    background jobs that install or rescan it. */
struct LibraryEntry
{
    Product product;
    juce::var item;
    std::vector<Installation> installations;
};

/** The installations of several products, one list per product in the
    products' order (what scanLibraryInstallations does). */
using InstallationScan = std::function<std::vector<std::vector<Installation>> (const std::vector<Product>&)>;

/** The entry of the product with this slug; null when there is none. */
const LibraryEntry* findEntry (const std::vector<LibraryEntry>& entries, const juce::String& slug);

/** Gives every entry the installations of its product, found by one call of
    scan over all the entries' products. */
void scanEntries (std::vector<LibraryEntry>& entries, const InstallationScan& scan = scanLibraryInstallations);
} // namespace kvl
