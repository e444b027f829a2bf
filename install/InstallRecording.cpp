/*
 * Builds an install record of a product right after its installation and stores it.
 * recordInstallation scans the product's installations and hands them to captureInstallRecord.
 * That function keeps only real bundles that lie in the product's known folders, then gathers
 * their contents and the package digest. The record is written only when at least one bundle was
 * kept and every read was whole, and each outcome, written or refused, goes to the program's log.
 */
#include "install/InstallRecording.h"

#include "catalog/BundlePlaces.h"
#include "install/InstallRecordStore.h"
#include "platform/AppLog.h"
#include "platform/Locations.h"
#include "platform/Sha256.h"

#include <algorithm>

namespace kvl
{
InstallRecord captureInstallRecord (const Product& product,
                                    const std::vector<Installation>& installations,
                                    const juce::String& version,
                                    const juce::File& package,
                                    bool fromClub,
                                    bool& complete)
{
    InstallRecord record;
    record.slug = product.slug;
    record.version = version;
    record.packageName = package.getFileName();
    record.packageSha256 = platform::sha256HexOfFile (package);
    record.fromClub = fromClub;
    record.installedAt = juce::Time::getCurrentTime();
    // An empty digest means the package could not be hashed, so the record starts out incomplete.
    complete = record.packageSha256.isNotEmpty();

    const auto known = knownBundleFolders (product);

    for (const auto& installation : installations)
    {
        const auto& bundle = installation.bundle;
        const auto path = platform::macPathOf (bundle);

        // Skipped: bundles outside the product's known folders, symbolic links, and a path already
        // taken, so a bundle reported by two installations is recorded once.
        if (std::find (known.begin(), known.end(), bundle) == known.end() || bundle.isSymbolicLink() || record.bundles.contains (path))
            continue;

        auto contents = readBundleContents (bundle, true);
        // One incomplete bundle read is enough to make the whole record incomplete.
        complete = complete && contents.complete;
        record.bundles.add (path);
        std::move (contents.items.begin(), contents.items.end(), std::back_inserter (record.items));
    }

    return record;
}

juce::Result recordInstallation (const Product& product, const juce::String& version, const juce::File& package, bool fromClub)
{
    bool complete = false;
    const auto record = captureInstallRecord (product, scanInstallations (product), version, package, fromClub, complete);
    auto result = juce::Result::ok();

    // The missing-bundle case is tested first, so an empty capture gets its own message even when
    // the package could not be hashed.
    if (record.bundles.isEmpty())
        result = juce::Result::fail ("install record of " + product.slug + " not written: none of its bundles was found");
    else if (! complete)
        result = juce::Result::fail ("install record of " + product.slug + " not written: its bundles or package could not be read whole");
    else
        result = writeInstallRecord (record);

    // On success, the log line names the version, the number of files and the bundle paths;
    // otherwise it holds the same message the caller receives.
    platform::appLog (result.wasOk() ? "install record of " + product.slug + " " + version + " written: "
                                           + juce::String (countFiles (record.items)) + " files in " + record.bundles.joinIntoString (", ")
                                     : result.getErrorMessage());
    return result;
}
} // namespace kvl
