#pragma once

#include "tools/mac-standins/PropertyListWriter.h"

#include <juce_core/juce_core.h>

#include <string>

namespace kvl::test
{
// The writers the stand-in service builds its packages' bundles with.
using kvl::standin::binaryOf;
using kvl::standin::binaryPlist;
using kvl::standin::PlistEntries;
using kvl::standin::xmlPlist;

/** The usual keys of a plug-in or application bundle. */
PlistEntries bundleKeys (const juce::String& identifier, const juce::String& version, const juce::String& executable = "Main");

struct BundleFixture
{
    PlistEntries keys;
    bool binary = false;
    bool withExecutable = true;
};

/** Creates folder/name with "Contents/Info.plist" and, when asked, the
    executable named by the last "CFBundleExecutable" key in
    "Contents/MacOS". Returns the bundle folder. */
juce::File makeBundle (const juce::File& folder, const juce::String& name, const BundleFixture& fixture);

/** The text in UTF-16 of either byte order, behind its byte-order mark. */
std::string utf16 (const juce::String& text, bool bigEndian);

/** Writes bytes to a file, creating its folders. */
void writeBytes (const juce::File& file, const void* data, size_t size);
} // namespace kvl::test
