#include "tools/mac-standins/PropertyListValue.h"

namespace kvl::standin
{
namespace
{
    const juce::XmlElement* nextValue (const juce::XmlElement* element)
    {
        for (auto* next = element->getNextElement(); next != nullptr; next = next->getNextElement())
            if (! next->isTextElement())
                return next;

        return nullptr;
    }
} // namespace

const juce::XmlElement* topLevelValue (const juce::XmlElement& plist, const juce::String& key)
{
    const auto* dict = plist.getChildByName ("dict");
    const juce::XmlElement* found = nullptr;

    if (dict == nullptr)
        return nullptr;

    for (auto* child = dict->getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (! child->hasTagName ("key") || child->getAllSubText() != key)
            continue;

        if (const auto* value = nextValue (child); value != nullptr && ! value->hasTagName ("key"))
            found = value;
    }

    return found;
}
} // namespace kvl::standin
