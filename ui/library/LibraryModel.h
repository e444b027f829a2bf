#pragma once

#include "catalog/Catalog.h"
#include "catalog/InstallationScanner.h"
#include "catalog/LibraryEntry.h"

#include <vector>

namespace kvl
{
/** The install states returned by updateState. */
struct InstallState
{
    static constexpr int notInstalled = 0;
    static constexpr int versionUnknown = 1;
    static constexpr int availableUnknown = 2;
    static constexpr int updateAvailable = 3;
    static constexpr int upToDate = 4;
};

/** Merges the account library (GET "/library") with the catalog: library
    products first, in server order, then every catalog product the library
    did not name, in catalog order. One call of scan over all the entries'
    products gives their installations. A library without a "products" array
    gives the catalog alone. */
std::vector<LibraryEntry> collectEntries (const juce::var& library,
                                          const std::vector<Product>& catalogProducts,
                                          const InstallationScan& scan);

/** The trimmed text when it is a version of 2 to 4 dot-separated runs of
    digits, else empty. */
juce::String cleanUpdateVersion (juce::String text);

/** The version a library item offers for this platform, cleaned; the
    platform member wins whenever it is present, even when empty. */
juce::String availableVersion (const juce::var& item);

/** True when version a is newer than version b, part by part, missing
    parts counting as 0. */
bool newerVersion (juce::String a, juce::String b);

/** The install state of a product's installations against the offered
    version; with ignoreApps, standalone "APP" installations do not count. */
int updateState (const std::vector<Installation>& installations, const juce::String& available, bool ignoreApps);
} // namespace kvl
