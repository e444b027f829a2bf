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

/** Scans explicit roots, each a folder and a format label ("AU", "VST3", "APP"). */
std::vector<Installation> scanInstallationRoots (const Product& product,
                                                 const std::vector<std::pair<juce::File, juce::String>>& roots);

/** After an update of the free metering application: every one of its
    formats is present and carries the expected version. */
juce::Result validateLevelScopeUpdate (const Product& product,
                                       const std::vector<Installation>& installations,
                                       const juce::String& expectedVersion);
} // namespace kvl
