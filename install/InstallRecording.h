#pragma once

#include "catalog/InstallationScanner.h"
#include "install/InstallRecord.h"

namespace kvl
{
/** The record of what is installed now: for each installation that lies in
    one of the product's known bundle folders (and is not a link to
    somewhere else), the bundle with every folder, file and link below it,
    files with size and SHA-256; the package with its SHA-256. complete is
    false when something could not be read. */
InstallRecord captureInstallRecord (const Product& product,
                                    const std::vector<Installation>& installations,
                                    const juce::String& version,
                                    const juce::File& package,
                                    bool fromClub,
                                    bool& complete);

/** After the installer placed a product: scans it, captures its record and
    stores it. Nothing is stored when none of its bundles is found or one
    could not be read whole; every outcome is logged. */
juce::Result recordInstallation (const Product& product, const juce::String& version, const juce::File& package, bool fromClub);
} // namespace kvl
