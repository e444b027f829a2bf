#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kvl
{
/** One product of the built-in catalog. */
struct Product
{
    juce::String slug;
    juce::String name;
    juce::String kind;
    juce::String bundleId;
    juce::String boxImage;
    juce::String storeUrl;
    juce::String demoMacUrl;
    juce::String productUrl;
    juce::String includedWith;
    juce::String currentVersion;
    juce::StringArray fileNames;
    juce::StringArray applicationNames;
    juce::StringArray windowsExecutablePaths;
    bool sharedBundle = false;
};

/** The built-in catalog, in document order; parsed on every call. */
std::vector<Product> catalog();

/** The catalog parsed from a document's text (what catalog() does with the
    embedded one). Not JSON or not an array gives an empty list. */
std::vector<Product> parseCatalog (const juce::String& documentText);

/** The platform word sent to the account service: "macos". */
juce::String packagePlatform();

/** True when the product is listed under My library: kind exactly "full",
    or at least one installation found. */
bool belongsInLibrary (const Product& product, bool installed);

/** Checks a product list answered by the account service. */
juce::Result validateCatalogResponse (const juce::var& json);
} // namespace kvl
