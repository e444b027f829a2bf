#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

/** A few values of a property list, read without building its tree.

    A scan of thousands of bundles needs four keys of each Info.plist; the
    tree of the whole document (platform/PropertyList.h) costs several times
    the reading of its bytes. */
namespace kvl::platform
{
/** The text of each of `keys`, in their order, in the top-level dictionary
    (the first "dict" element inside the root element): the whole text of
    the element that follows the key element, as the tree of
    parsePropertyList() gives it. Empty for a key that is not there; a key
    that occurs twice keeps its last value. Nothing when the bytes hold no
    property list with a top-level dictionary.

    The XML form is read up to the end of the top-level dictionary, without
    a tree, and that far it is checked as parsePropertyList() checks it;
    what follows is neither read nor checked, since a later repetition of a
    key can only come before it. The binary form is read through its
    dictionary's keys and the values asked for; where one of those is not
    plain text, the whole list is read by parsePropertyList() instead.

    So whatever parsePropertyList() reads gives the same values here, and a
    document damaged only after its top-level dictionary gives them too. */
std::optional<std::vector<juce::String>> readPropertyListValues (const void* data,
                                                                 size_t size,
                                                                 std::span<const std::string_view> keys);

/** The same values from the tree of a property list. */
std::optional<std::vector<juce::String>> propertyListValuesOf (const juce::XmlElement& plist,
                                                               std::span<const std::string_view> keys);

/** readPropertyListValues() of a file read by readPropertyListBytes(). */
std::optional<std::vector<juce::String>> readPropertyListFileValues (const juce::File& file,
                                                                     std::span<const std::string_view> keys);
} // namespace kvl::platform
