/*
 * Finds a key's value in a parsed property list by going through every key element of the
 * top-level dict and keeping the value element that follows each match.
 */
#include "tools/mac-standins/PropertyListValue.h"

#include "platform/PropertyList.h"

namespace kvl::standin
{
const juce::XmlElement* topLevelValue (const juce::XmlElement& plist, const juce::String& key)
{
    const auto* dict = plist.getChildByName ("dict");
    const juce::XmlElement* found = nullptr;

    if (dict == nullptr)
        return nullptr;

    for (auto* child = dict->getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        // The loop does not stop at a match, so a later copy of the key overrides an earlier one.
        if (! child->hasTagName ("key") || child->getAllSubText() != key)
            continue;

        // A key followed by another key or by nothing gives no value and leaves the last match in
        // place.
        if (const auto* value = kvl::platform::nextValueElement (*child); value != nullptr && ! value->hasTagName ("key"))
            found = value;
    }

    return found;
}
} // namespace kvl::standin
