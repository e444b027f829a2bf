#pragma once

#include "catalog/Catalog.h"
#include "install/MacPackageInstaller.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kvl
{
/** Installs a downloaded package: a ".pkg"/".mpkg" or ".dmg" as it is, or
    the single installer inside a ".zip", which is unpacked safely beside
    it first. cancelled may be empty. spanish chooses the language of the
    texts that speak both (the free-space check). Blocking. */
juce::Result installPackage (const juce::File& package,
                             const Product& product,
                             PackageInstallOutcome& outcome,
                             const std::function<bool()>& cancelled,
                             bool spanish = true);

/** A downloaded package made ready for the system installer, as
    installPackage would run it: unpacked when a ZIP, then prepared
    (detail::PreparedMacPackage). */
struct PreparedPackage
{
    juce::Result result = juce::Result::ok();
    std::unique_ptr<detail::PreparedMacPackage> mac; ///< set when result is ok
};

PreparedPackage preparePackage (const juce::File& package, const std::function<bool()>& cancelled, bool spanish);

/** Opens a downloaded package (or the installer found inside a ZIP) with
    the system's default application; opened receives the file it tried. */
juce::Result openPackage (const juce::File& package, juce::File& opened);

/** Places the product's 64-bit Windows VST3 plug-ins found in an unpacked
    ZIP into vst3Folder, replacing older copies, with rollback on failure. */
juce::Result installWindowsVst3Payload (const juce::File& folder,
                                        const Product& product,
                                        const juce::File& vst3Folder);
} // namespace kvl
