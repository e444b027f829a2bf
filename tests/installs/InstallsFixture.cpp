#include "tests/installs/InstallsFixture.h"

#include "catalog/InstallationScanner.h"
#include "install/InstallRecordStore.h"
#include "install/InstallRecording.h"
#include "install/PackageDownload.h"
#include "platform/AppLog.h"
#include "platform/EmulatedRoot.h"
#include "platform/Locations.h"

namespace kvl::test
{
std::vector<TestBundle> plugInBundles (const juce::String& name, const juce::String& bundleId, const juce::String& version)
{
    return { { systemComponents, name + ".component", bundleId, version }, { systemVst3, name + ".vst3", bundleId, version } };
}

Product catalogProduct (const juce::String& slug)
{
    for (const auto& product : catalog())
        if (product.slug == slug)
            return product;

    ADD_FAILURE() << "no catalog product " << slug;
    return {};
}

std::vector<LibraryEntry> scannedEntries()
{
    std::vector<LibraryEntry> entries;

    // The other two members start empty; scanEntries then fills in the installations it finds on
    // disk.
    for (const auto& product : catalog())
        entries.push_back ({ product, {}, {} });

    scanEntries (entries);
    return entries;
}

const LibraryEntry& entryOf (const std::vector<LibraryEntry>& entries, const juce::String& slug)
{
    for (const auto& entry : entries)
        if (entry.product.slug == slug)
            return entry;

    // A function-local static gives the caller a reference that outlives this call when no slug
    // matches.
    static const LibraryEntry none;
    ADD_FAILURE() << "no entry " << slug;
    return none;
}

InstallRecord installWithRecord (const juce::String& slug, const std::vector<TestBundle>& bundles)
{
    for (const auto& bundle : bundles)
        writeBundle (platform::root(), bundle);

    const auto package = packageDownloadDirectory().getChildFile (slug + ".pkg");
    EXPECT_TRUE (package.replaceWithText ("package " + slug));

    const auto product = catalogProduct (slug);
    // The recorded version is taken from the first bundle; with no bundles, an empty version is
    // recorded.
    const auto recorded = recordInstallation (product, bundles.empty() ? juce::String() : bundles.front().version, package, false);
    EXPECT_TRUE (recorded.wasOk()) << recorded.getErrorMessage();

    auto reading = readInstallRecord (product);
    EXPECT_TRUE (reading.record.has_value()) << reading.detail;
    // Returns an empty record when reading failed, after the expectation above has already marked
    // the test as failed.
    return reading.record.value_or (InstallRecord());
}

void setStandInSwitch (const juce::String& name, const juce::String& value)
{
    const auto file = platform::standInStateFolder().getChildFile (name);

    // An empty value deletes the switch file instead of writing an empty one.
    if (value.isEmpty())
        file.deleteFile();
    else
        EXPECT_TRUE (file.replaceWithText (value));
}

CapturedLog::CapturedLog()
    : logFolder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kvl-test-log-" + juce::Uuid().toString()))
{
    platform::openAppLog (logFolder);
}

CapturedLog::~CapturedLog()
{
    // The log is closed before its folder is deleted.
    platform::closeAppLog();
    logFolder.deleteRecursively();
}

juce::String CapturedLog::text() const
{
    // Flushing first makes lines logged just before this call appear in the files.
    platform::flushAppLog();
    juce::String all;

    for (const auto& file : platform::appLogFiles())
        all = file.loadFileAsString() + all;

    return all;
}
} // namespace kvl::test
