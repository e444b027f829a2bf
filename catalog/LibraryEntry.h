#pragma once

#include "catalog/Catalog.h"
#include "catalog/InstallationScanner.h"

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
} // namespace kvl
