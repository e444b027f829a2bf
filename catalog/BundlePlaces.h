#pragma once

#include "catalog/Catalog.h"

#include <utility>
#include <vector>

/** Where the bundles of the catalog's products live: the plug-in and
    application folders the scanner searches, and the bundle folders the
    catalog names for a product there. The install records, the uninstaller
    and the verifier keep to these places and never act outside them. */
namespace kvl
{
/** The folders searched for installations, in order, each with the format
    label of what is found there: the system and the user's Components
    ("AU") and VST3 ("VST3") folders, then the system and the user's
    Applications ("APP"). */
std::vector<std::pair<juce::File, juce::String>> installationRoots();

/** True for the effect bundle, whose bundles are its three members'. */
bool isEffectBundle (const Product& product);

/** The products whose bundles make up product: the effect bundle's members
    (from the catalog, in catalog order), else the product itself. */
std::vector<Product> bundleProducts (const Product& product);

/** The bundle folders the catalog names for product: in every plug-in
    folder "<fileName>.component" or "<fileName>.vst3" for each of its file
    names, and in every application folder "<applicationName>.app" for each
    of its application names (for the effect bundle, its members'). Names
    that could leave their folder ("", ".", "..", a "/") are left out. */
std::vector<juce::File> knownBundleFolders (const Product& product);

/** True when file is a direct child of one of the installation roots:
    the only places from which the program removes anything. */
bool isInInstallationRoot (const juce::File& file);
} // namespace kvl
