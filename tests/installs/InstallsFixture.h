#pragma once

#include "catalog/LibraryEntry.h"
#include "install/InstallRecord.h"
#include "platform/Locations.h"
#include "tests/installflow/InstallFlowFixture.h"

#include <gtest/gtest.h>

/** What the tests of installed products share: an emulated Mac with this
    build's stand-ins and a loopback service (InstallFlowFixture), the
    program's log in a folder of the test's own, and bundles of catalog
    products written straight into the Mac's folders. */
namespace kvl::test
{
inline constexpr const char* systemComponents = "/Library/Audio/Plug-Ins/Components";
inline constexpr const char* systemVst3 = "/Library/Audio/Plug-Ins/VST3";

/** The AU and VST3 bundles of a plug-in in the system folders. */
std::vector<TestBundle> plugInBundles (const juce::String& name, const juce::String& bundleId, const juce::String& version);

const auto velmiraBundles = plugInBundles ("Velmira", "com.tavrin.velmira", "3.0.18");
const juce::String vst3 = "/Library/Audio/Plug-Ins/VST3/Velmira.vst3";
const juce::String au = "/Library/Audio/Plug-Ins/Components/Velmira.component";
const auto velmiraFxBundles = plugInBundles ("Velmira FX", "com.tavrin.velmirafx", "3.0.18");

/** The file of a macOS path in the emulated Mac. */
inline juce::File mac (const juce::String& path) { return platform::macPath (path); }

/** The catalog product of slug (the test fails when there is none). */
Product catalogProduct (const juce::String& slug);

/** The catalog as library entries with the installations found now. */
std::vector<LibraryEntry> scannedEntries();

/** The entry of slug in entries. */
const LibraryEntry& entryOf (const std::vector<LibraryEntry>& entries, const juce::String& slug);

/** Writes the bundles into the emulated Mac and stores the install record
    of what is there now for slug, as an installation through the program
    would (package: a small file in the download folder). */
InstallRecord installWithRecord (const juce::String& slug, const std::vector<TestBundle>& bundles);

/** Sets a switch of the stand-ins ("osascript-prompt", "rm-protected");
    empty removes it. */
void setStandInSwitch (const juce::String& name, const juce::String& value);

/** The program's log opened in a folder of its own for the test's length. */
class CapturedLog
{
public:
    CapturedLog();
    ~CapturedLog();

    /** Everything logged so far (written first). */
    juce::String text() const;

    const juce::File& folder() const { return logFolder; }

private:
    juce::File logFolder;
};

/** InstallFlowTest with the log captured. */
class InstallsTest : public InstallFlowTest
{
protected:
    CapturedLog log;
};
} // namespace kvl::test
