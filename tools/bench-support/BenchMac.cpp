/*
 * Builds the plug-in folders of the emulated Mac: each catalog product becomes VST3 bundles at
 * version 1.0.0, and a hundred foreign bundles are made beside them through the test bundle
 * fixture.
 */
#include "tools/bench-support/BenchMac.h"

#include "catalog/Catalog.h"
#include "platform/Locations.h"
#include "tests/catalog/BundleFixture.h"

namespace kvl::bench
{
void installPlugIns()
{
    using test::bundleKeys;
    using test::makeBundle;
    const auto plugIns = platform::systemPlugInsFolder();

    // A product with no file names gets one bundle under its own name, otherwise one per file
    // name, all with the product's bundle id.
    for (const auto& product : catalog())
        for (const auto& name : product.fileNames.isEmpty() ? juce::StringArray (product.name) : product.fileNames)
            makeBundle (plugIns.getChildFile ("VST3"), name + ".vst3", { bundleKeys (product.bundleId, "1.0.0", name), false, true });

    for (int i = 0; i < 100; ++i)
    {
        // Even numbers go to Components, odd ones to VST3; i = 0, 3, 6, … get true for the
        // fixture's second flag.
        const auto component = i % 2 == 0;
        const auto name = "Foreign Plug-in " + juce::String (i);
        makeBundle (plugIns.getChildFile (component ? "Components" : "VST3"),
                    name + (component ? ".component" : ".vst3"),
                    { bundleKeys ("com.foreign." + juce::String (i), "2.0", name), i % 3 == 0, true });
    }
}
} // namespace kvl::bench
