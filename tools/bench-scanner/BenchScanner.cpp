// A library rescan scans every catalog product once, and each scan lists the
// plug-in folders and reads every bundle's Info.plist again. This prints how a
// whole rescan compares with reading each Info.plist once, on a root holding
// 1,000 foreign plug-ins beside one bundle of every catalog product.

#include "catalog/InstallationScanner.h"
#include "platform/Locations.h"
#include "platform/PropertyList.h"
#include "tests/catalog/BundleFixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <map>

namespace
{
constexpr int foreignBundles = 1000;

std::vector<juce::File> pluginFolders()
{
    const auto system = kvl::platform::systemPlugInsFolder();
    const auto user = kvl::platform::userHome().getChildFile ("Library/Audio/Plug-Ins");
    return { system.getChildFile ("Components"), system.getChildFile ("VST3"), user.getChildFile ("Components"), user.getChildFile ("VST3") };
}

// Foreign bundles spread over the four plug-in folders, a third of them with a
// binary Info.plist as many vendors ship; then one VST3 per catalog product.
void populate()
{
    const auto folders = pluginFolders();

    for (int i = 0; i < foreignBundles; ++i)
    {
        const auto folder = folders[(size_t) i % folders.size()];
        const auto extension = folder.getFileName() == "VST3" ? ".vst3" : ".component";
        const auto name = "Foreign Plug-in " + juce::String (i);
        kvl::test::makeBundle (folder, name + extension, { kvl::test::bundleKeys ("com.foreign" + juce::String (i % 37) + "." + juce::String (i), "2." + juce::String (i % 10) + ".0", name), i % 3 == 0, true });
    }

    for (const auto& product : kvl::catalog())
    {
        const auto name = product.fileNames.isEmpty() ? product.name : product.fileNames[0];
        kvl::test::makeBundle (folders[1], name + ".vst3", { kvl::test::bundleKeys (product.bundleId, "1.0.0", name), false, true });
    }
}

void scanEveryCatalogProduct (benchmark::State& state)
{
    const auto products = kvl::catalog();
    size_t found = 0;

    for (auto _ : state)
    {
        found = 0;

        for (const auto& product : products)
            found += kvl::scanInstallations (product).size();

        benchmark::DoNotOptimize (found);
    }

    state.counters["products"] = (double) products.size();
    state.counters["installations"] = (double) found;
}

void readEveryInfoPlistOnce (benchmark::State& state)
{
    size_t read = 0;

    for (auto _ : state)
    {
        read = 0;

        for (const auto& folder : pluginFolders())
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                if (kvl::platform::readPropertyListFile (entry.getFile().getChildFile ("Contents/Info.plist")))
                    ++read;

        benchmark::DoNotOptimize (read);
    }

    state.counters["plists"] = (double) read;
}

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class RememberingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> seconds;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && ! run.error_occurred && run.iterations > 0)
                seconds[run.run_name.function_name] = run.real_accumulated_time / (double) run.iterations;

        ConsoleReporter::ReportRuns (runs);
    }
};
} // namespace

BENCHMARK (scanEveryCatalogProduct)->Unit (benchmark::kMillisecond);
BENCHMARK (readEveryInfoPlistOnce)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kvl-bench-scanner-" + juce::Uuid().toDashedString());
    root.createDirectory();
    ::setenv ("KVL_PLATFORM_ROOT", root.getFullPathName().toRawUTF8(), 1);

    populate();
    std::cout << "Platform root: " << root.getFullPathName() << "\n"
              << foreignBundles << " foreign plug-in bundles, one bundle for each of " << kvl::catalog().size()
              << " catalog products\n\n";

    RememberingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto scan = reporter.seconds.find ("scanEveryCatalogProduct");
    const auto read = reporter.seconds.find ("readEveryInfoPlistOnce");

    if (scan != reporter.seconds.end() && read != reporter.seconds.end() && read->second > 0)
        std::cout << "\nLibrary rescan: " << scan->second * 1000.0 << " ms; every Info.plist read once: "
                  << read->second * 1000.0 << " ms; ratio " << scan->second / read->second << "\n";

    root.deleteRecursively();
    benchmark::Shutdown();
    return 0;
}
