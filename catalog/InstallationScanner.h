#pragma once

#include "catalog/Catalog.h"

#include <utility>
#include <vector>

namespace kvl
{
/** One installed bundle of a product. */
struct Installation
{
    juce::String format;
    juce::String version;
    juce::File bundle;
};

/** The installations of one product in the standard plug-in and
    application folders. Reads the file system only. */
std::vector<Installation> scanInstallations (const Product& product);

/** The installations of every product of a library from one pass over the
    standard folders: each folder is listed once and each candidate's
    Info.plist read once. result[i] equals scanInstallations (products[i]).
    Nothing is kept between calls; every call sees the disk as it is. */
std::vector<std::vector<Installation>> scanLibraryInstallations (const std::vector<Product>& products);

/** Scans explicit roots, each a folder and a format label ("AU", "VST3", "APP"). */
std::vector<Installation> scanInstallationRoots (const Product& product,
                                                 const std::vector<std::pair<juce::File, juce::String>>& roots);

/** After an update of the free metering application: every one of its
    formats is present and carries the expected version. */
juce::Result validateLevelScopeUpdate (const Product& product,
                                       const std::vector<Installation>& installations,
                                       const juce::String& expectedVersion);
} // namespace kvl
