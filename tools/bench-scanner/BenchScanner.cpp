// A library rescan finds the installations of every product of the library.
// This prints, for each size asked for, how long that takes beside two
// floors of any scan, both listing the plug-in and application folders once:
// parsing every bundle's Info.plist once with the program's property list
// reader, and only reading every Info.plist's bytes. It measures; it passes
// or fails nothing.
//
// Usage: kvl-bench-scanner [foreign bundles,...] [extra products,...] [rounds]
//   e.g. kvl-bench-scanner 1000,10000 0,133   (19 and 152 products)
// Every combination gets a fresh emulated Mac in the temporary folder: the
// foreign plug-ins spread over the four plug-in folders (a third with binary
// Info.plist files, as many vendors ship them), a bundle for every catalog
// product and every extra product, and the applications the products name.

#include "catalog/InstallationScanner.h"
#include "platform/Locations.h"
#include "platform/PropertyList.h"
#include "tests/catalog/BundleFixture.h"
#include "tools/bench-support/BuildType.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace
{
using kvl::Product;
using kvl::test::bundleKeys;
using kvl::test::makeBundle;

std::vector<juce::File> standardFolders()
{
    const auto system = kvl::platform::systemPlugInsFolder();
    const auto user = kvl::platform::userHome().getChildFile ("Library/Audio/Plug-Ins");
    return { system.getChildFile ("Components"), system.getChildFile ("VST3"), user.getChildFile ("Components"), user.getChildFile ("VST3"), kvl::platform::systemApplicationsFolder(), kvl::platform::userHome().getChildFile ("Applications") };
}

std::vector<Product> libraryProducts (int extra)
{
    auto products = kvl::catalog();

    for (int i = 0; i < extra; ++i)
    {
        Product product;
        product.slug = "synthetic-" + juce::String (i);
        product.name = "Synthetic " + juce::String (i);
        product.kind = "full";
        product.bundleId = "com.tavrin.synthetic" + juce::String (i);
        product.fileNames.add (product.name);

        if (i % 4 == 0)
            product.applicationNames.add (product.name);

        products.push_back (product);
    }

    return products;
}

void populate (int foreignBundles, const std::vector<Product>& products)
{
    const auto folders = standardFolders();

    for (int i = 0; i < foreignBundles; ++i)
    {
        const auto& folder = folders[(size_t) i % 4];
        const auto extension = folder.getFileName() == "VST3" ? ".vst3" : ".component";
        const auto name = "Foreign Plug-in " + juce::String (i);
        makeBundle (folder, name + extension, { bundleKeys ("com.foreign" + juce::String (i % 37) + "." + juce::String (i), "2." + juce::String (i % 10) + ".0", name), i % 3 == 0, true });
    }

    // One VST3 for every product; a name two products share ("KVL Orvane")
    // gets its second bundle in the user's folder.
    for (const auto& product : products)
    {
        for (const auto& name : product.fileNames.isEmpty() ? juce::StringArray (product.name) : product.fileNames)
        {
            const auto folder = folders[1].getChildFile (name + ".vst3").exists() ? folders[3] : folders[1];
            makeBundle (folder, name + ".vst3", { bundleKeys (product.bundleId, "1.0.0", name), false, true });
        }

        for (const auto& name : product.applicationNames)
            makeBundle (folders[4], name + ".app", { bundleKeys (product.bundleId, "1.0.0", name), false, true });
    }
}

size_t readEveryInfoPlistOnce()
{
    size_t read = 0;

    for (const auto& folder : standardFolders())
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (kvl::platform::readPropertyListFile (entry.getFile().getChildFile ("Contents/Info.plist")) != nullptr)
                ++read;

    return read;
}

// The plain floor: the same listing, and the bytes of every Info.plist read
// into one buffer, nothing parsed.
size_t readEveryInfoPlistsBytes()
{
    static std::vector<char> buffer (1 << 16);
    size_t read = 0;

    for (const auto& folder : standardFolders())
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto descriptor = ::open (entry.getFile().getChildFile ("Contents/Info.plist").getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

            if (descriptor < 0)
                continue;

            while (::read (descriptor, buffer.data(), buffer.size()) > 0)
            {
            }

            ::close (descriptor);
            ++read;
        }
    }

    return read;
}

size_t rescan (const std::vector<Product>& products)
{
    size_t found = 0;

    for (const auto& installations : kvl::scanLibraryInstallations (products))
        found += installations.size();

    return found;
}

/** The rounds of one kind of work: their times, and what the last one counted. */
struct Timed
{
    std::vector<double> seconds;
    size_t result = 0;

    template <typename Work>
    void run (Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        result = work();
        seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    double median() const
    {
        auto sorted = seconds;
        std::sort (sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

std::vector<int> numbers (const char* text, int fallback)
{
    std::vector<int> result;

    for (const auto& token : juce::StringArray::fromTokens (text != nullptr ? text : "", ",", ""))
        if (token.trim().isNotEmpty())
            result.push_back (std::max (0, token.getIntValue()));

    return result.empty() ? std::vector<int> { fallback } : result;
}
} // namespace

int main (int argc, char** argv)
{
    kvl::bench::printBuildType();
    const auto bundleCounts = numbers (argc > 1 ? argv[1] : nullptr, 1000);
    const auto extraCounts = numbers (argc > 2 ? argv[2] : nullptr, 0);
    const auto rounds = argc > 3 ? std::max (1, atoi (argv[3])) : 5;

    std::cout << "Median of " << rounds << " rounds after a warm-up round, each round running every side; the files are in the page cache.\n\n";

    for (const auto bundles : bundleCounts)
    {
        for (const auto extra : extraCounts)
        {
            const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("kvl-bench-scanner-" + juce::Uuid().toDashedString());
            root.createDirectory();
            ::setenv ("KVL_PLATFORM_ROOT", root.getFullPathName().toRawUTF8(), 1);

            const auto products = libraryProducts (extra);
            populate (bundles, products);

            readEveryInfoPlistOnce();
            readEveryInfoPlistsBytes();
            rescan (products);

            // Each round does all three, so a change in the machine's load
            // between rounds weighs on every side alike.
            Timed parsedRounds, readRounds, scanRounds;

            for (int round = 0; round < rounds; ++round)
            {
                parsedRounds.run (readEveryInfoPlistOnce);
                readRounds.run (readEveryInfoPlistsBytes);
                scanRounds.run ([&products]
                                { return rescan (products); });
            }

            const auto parsing = parsedRounds.median(), reading = readRounds.median(), scan = scanRounds.median();
            const auto parsed = parsedRounds.result, read = readRounds.result, installations = scanRounds.result;

            std::cout << juce::String::formatted ("%6d foreign bundles, %4d products: rescan %8.1f ms (%zu installations); "
                                                  "every Info.plist parsed %8.1f ms (%zu), ratio %.2f; "
                                                  "every Info.plist's bytes read %8.1f ms (%zu), ratio %.2f\n",
                                                  bundles,
                                                  (int) products.size(),
                                                  scan * 1000.0,
                                                  installations,
                                                  parsing * 1000.0,
                                                  parsed,
                                                  scan / parsing,
                                                  reading * 1000.0,
                                                  read,
                                                  scan / reading)
                      << std::flush;

            root.deleteRecursively();
        }
    }

    return 0;
}
