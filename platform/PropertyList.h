#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

/** Property lists (the Info.plist of a bundle) read as XML trees.

    A property list comes as XML text or in the binary form; both are returned
    as the XML tree of the XML form ("plist" root element), so callers read one
    shape. The input is treated as hostile: every limit below is checked before
    any parser sees the bytes, and anything over a limit is refused.
*/
namespace kvl::platform
{
/** The largest property list file that is read at all. An Info.plist is a
    few KiB; 4 MiB leaves room for generous ones while a planted huge file
    costs no more than one bounded read. */
inline constexpr size_t maxPropertyListBytes = 4 * 1024 * 1024;

/** The deepest element nesting accepted in the XML form (the "plist" root
    counts as 1). Real property lists nest a handful of levels; the parsers
    recurse once per level, so unbounded nesting would exhaust the stack. */
inline constexpr int maxPropertyListNesting = 64;

/** The XML tree of property list bytes in the XML form (UTF-8, optionally
    with a byte order mark, or UTF-16 of either byte order behind its mark)
    or the binary form; nullptr when they are none of these, or exceed a
    limit. */
std::unique_ptr<juce::XmlElement> parsePropertyList (const void* data, size_t size);

/** The bytes of a property list file: nothing when the path is not a
    regular file (after following links), is larger than
    maxPropertyListBytes, cannot be read, or changes size while being read.
    Never blocks: FIFOs, devices and folders are refused unopened. */
std::optional<std::vector<unsigned char>> readPropertyListBytes (const juce::File& file);

/** Reads a property list file (readPropertyListBytes) and parses it as
    parsePropertyList() does; nullptr when either gives nothing. */
std::unique_ptr<juce::XmlElement> readPropertyListFile (const juce::File& file);

/** The next sibling element that is not text: the value after a key. The
    trees keep white space between elements as text elements, since values
    are compared as they are written. nullptr when there is none. */
const juce::XmlElement* nextValueElement (const juce::XmlElement& element);
} // namespace kvl::platform
