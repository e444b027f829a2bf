/*
 * Looks up entries by slug and refreshes all their installations through one batched scan call.
 */
#include "catalog/LibraryEntry.h"

#include <algorithm>

namespace kvl
{
const LibraryEntry* findEntry (const std::vector<LibraryEntry>& entries, const juce::String& slug)
{
    const auto found = std::find_if (entries.begin(), entries.end(), [&slug] (const LibraryEntry& entry)
                                     { return entry.product.slug == slug; });
    // The pointer points into entries and is valid only while that vector is neither resized nor
    // destroyed.
    return found != entries.end() ? &*found : nullptr;
}

void scanEntries (std::vector<LibraryEntry>& entries, const InstallationScan& scan)
{
    std::vector<Product> products;

    for (const auto& entry : entries)
        products.push_back (entry.product);

    auto found = scan (products);
    jassert (found.size() == entries.size());

    // Bounding by both sizes keeps a short scan result from being indexed past its end once the
    // assertion is compiled out.
    for (size_t i = 0; i < entries.size() && i < found.size(); ++i)
        entries[i].installations = std::move (found[i]);
}
} // namespace kvl
