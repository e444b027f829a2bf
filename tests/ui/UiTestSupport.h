/*
 * Helpers for UI tests: typed lookup of components by id anywhere below a parent, and short
 * builders for JSON values, UTF-8 strings and Installation records.
 */
#pragma once

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Waiting.h"
#include "ui/library/LibraryModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvl::test
{
/** A descendant found by its component id (depth first), of the expected type. */
template <typename ComponentType>
ComponentType* findDescendant (juce::Component& parent, const juce::String& id)
{
    // Each child is checked before its own children; a matching id of another type is skipped and
    // the search goes on beneath it and to later siblings.
    for (auto* c : parent.getChildren())
    {
        if (c->getComponentID() == id)
            if (auto* typed = dynamic_cast<ComponentType*> (c))
                return typed;

        if (auto* found = findDescendant<ComponentType> (*c, id))
            return found;
    }

    return nullptr;
}

template <typename ComponentType>
ComponentType& child (juce::Component& parent, const juce::String& id)
{
    if (auto* found = findDescendant<ComponentType> (parent, id))
        return *found;

    // A missing child throws, so the test fails with the id in the message rather than going on
    // with no component.
    throw std::runtime_error (("no child " + id).toStdString());
}

/** A JSON value from its text. */
inline juce::var json (const char* text)
{
    return juce::JSON::parse (juce::String::fromUTF8 (text));
}

inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

inline Installation installation (const char* format, const char* version, const char* path = "/Library/Audio/Plug-Ins/VST3/X.vst3")
{
    return { format, version, juce::File (path) };
}
} // namespace kvl::test
