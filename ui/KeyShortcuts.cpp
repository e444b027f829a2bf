#include "ui/KeyShortcuts.h"

namespace kvl
{
MainKey mainKeyFor (const juce::KeyPress& key)
{
    // The command modifier is Cmd on macOS and Ctrl elsewhere.
    if (key == juce::KeyPress ('r', juce::ModifierKeys::commandModifier, 0))
        return MainKey::refresh;

    if (key == juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0))
        return MainKey::settings;

    if (key == juce::KeyPress (juce::KeyPress::escapeKey))
        return MainKey::close;

    if (key == juce::KeyPress (juce::KeyPress::spaceKey))
        return MainKey::press;

    return MainKey::none;
}

bool pressFocusedButton()
{
    auto* button = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());

    if (button == nullptr || ! button->isEnabled())
        return false;

    // A click rebuilds what it acts on often enough (cards, the overlay):
    // it is delivered as a message, after the key has been handled.
    button->triggerClick();
    return true;
}

KeyHook::KeyHook (std::function<bool (const juce::KeyPress&)> h) : handler (std::move (h)) {}

KeyHook::~KeyHook()
{
    for (auto& component : attached)
        if (auto* c = component.getComponent())
            c->removeKeyListener (this);
}

void KeyHook::attachTo (juce::Component& component)
{
    component.addKeyListener (this);
    attached.emplace_back (&component);
}

bool KeyHook::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return handler != nullptr && handler (key);
}
} // namespace kvl
