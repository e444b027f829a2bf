#pragma once

#include <juce_core/juce_core.h>
#include <plist/plist.h>

#include <utility>
#include <vector>

namespace kvl::test
{
/** Keys and string values of a property list's top-level dictionary, in
    order; a key may repeat. */
using PlistEntries = std::vector<std::pair<juce::String, juce::String>>;

/** The XML form of a dictionary of string values. */
juce::String xmlPlist (const PlistEntries& entries);

/** The binary form of the same dictionary, written by the property list library. */
juce::MemoryBlock binaryPlist (const PlistEntries& entries);

/** The binary form of any tree built with the property list library;
    frees the tree. */
juce::MemoryBlock binaryOf (plist_t root);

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

/** Writes bytes to a file, creating its folders. */
void writeBytes (const juce::File& file, const void* data, size_t size);
} // namespace kvl::test
