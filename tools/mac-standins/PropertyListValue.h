#pragma once

#include <juce_core/juce_core.h>

/** Looking up keys in property lists as platform/PropertyList.h returns them
    (the XML tree with its "plist" root). */
namespace kvl::standin
{
/** The value element of key in the top-level dictionary; a repeated key
    gives its last value. nullptr when there is no such key or the list is
    not a dictionary. */
const juce::XmlElement* topLevelValue (const juce::XmlElement& plist, const juce::String& key);
} // namespace kvl::standin
