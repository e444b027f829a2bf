#pragma once

#include <juce_core/juce_core.h>
#include <plist/plist.h>

#include <utility>
#include <vector>

/** Writing the Info.plist files of bundles, in the two forms the program
    reads: for the stand-in service's packages and the scanner's tests. */
namespace kvl::standin
{
/** Keys and string values of a property list's top-level dictionary, in
    order; a key may repeat. */
using PlistEntries = std::vector<std::pair<juce::String, juce::String>>;

/** The XML form of a dictionary of string values, laid out as the Mac
    writes it. */
juce::String xmlPlist (const PlistEntries& entries);

/** The binary form of the same dictionary, written by the property list library. */
juce::MemoryBlock binaryPlist (const PlistEntries& entries);

/** The binary form of any tree built with the property list library;
    frees the tree. */
juce::MemoryBlock binaryOf (plist_t root);
} // namespace kvl::standin
