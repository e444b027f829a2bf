#pragma once

#include "PackageRecipe.h"
#include "ServiceKeys.h"

#include <juce_core/juce_core.h>

/** Builds real installer packages in the stand-ins' container format
    (tools/mac-standins/README.md) from recipes: bundles with an Info.plist
    (XML or binary), an executable and a code signature by the service's
    code-signing key, packed into an installer package signed by its installer
    key, and wrapped as the recipe says. */
namespace kvl::standin
{
/** Writes the package of the recipe to target, replacing it in one step.
    Scratch files live beside target and are removed afterwards. */
juce::Result buildPackage (const PackageRecipe& recipe, const ServiceKeys& keys, const juce::File& target);

/** Writes a bundle folder: Contents/Info.plist from the recipe (XML or
    binary), and Contents/MacOS/<executable> with the given bytes, executable.
    The bundle is not code-signed here. */
juce::Result writeBundle (const juce::File& bundle, const BundleRecipe& recipe, const juce::MemoryBlock& executable);

/** A tiny executable: a shell script that prints its name and version. */
juce::MemoryBlock versionScript (const juce::String& name, const juce::String& version);
} // namespace kvl::standin
