#pragma once

#include "Fixtures.h"
#include "catalog/Catalog.h"

#include <juce_core/juce_core.h>

#include <vector>

/** What a built package holds, read from the "build" member of its
    description in packages.json and the program's own catalog (bundle
    identifiers, plug-in and application names), so that what the service
    hands out is what the program looks for:

        "build": {
          "container": "pkg" | "dmg" | "zip",   // a dmg and a zip hold one pkg
          "inner": "pkg" | "dmg",               // what a zip holds (default pkg)
          "bundles": [ { "product": "<slug>",   // default: the package's product
                         "formats": ["AU", "VST3", "APP"],
                         "plist": "xml" | "binary" } ],
          "defect": "unsigned" | "two_installers" | "path_traversal",
          "title": "...", "identifier": "..."   // default: the first product's name, com.tavrin.pkg.<slug>
        }

    Pure: reading a recipe touches no file. */
namespace kvl::standin
{
enum class PackageContainer
{
    pkg,
    dmg,
    zip
};

enum class PackageDefect
{
    none,
    unsignedPackage, ///< the installer package carries no signature
    twoInstallers, ///< the zip holds two installer packages
    pathTraversal ///< the zip holds an entry that climbs out of its folder
};

/** One bundle of the payload. */
struct BundleRecipe
{
    juce::String path; ///< in the payload, e.g. "Library/Audio/Plug-Ins/VST3/Velmira.vst3"
    juce::String executable; ///< CFBundleExecutable, the file in Contents/MacOS
    juce::String identifier; ///< CFBundleIdentifier
    juce::String version; ///< CFBundleShortVersionString and CFBundleVersion
    juce::String packageType; ///< "BNDL" for plug-ins, "APPL" for applications
    bool binaryPlist = false;
};

struct PackageRecipe
{
    PackageContainer container = PackageContainer::pkg;
    PackageContainer inner = PackageContainer::pkg; ///< for a zip: the pkg or dmg inside
    PackageDefect defect = PackageDefect::none;
    juce::String identifier, title, version;
    std::vector<BundleRecipe> bundles;

    /** The exact size of the package file; 0 keeps its natural size. A
        content file (contentPath in the payload) makes up the difference. */
    juce::int64 exactSize = 0;
    juce::String contentPath;
};

/** True when the description has a "build" member. */
bool hasRecipe (const PackageDescription& package);

/** Reads the recipe; the failure says what is wrong with the description. */
juce::Result readPackageRecipe (const PackageDescription& package, const std::vector<kvl::Product>& catalog, PackageRecipe& recipe);

/** Everything a recipe says, as JSON: equal recipes give equal texts. */
juce::var describeRecipe (const PackageRecipe& recipe);
} // namespace kvl::standin
