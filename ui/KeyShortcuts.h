#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kvl
{
/** What a key does in the main window, wherever the focus is in it. */
enum class MainKey
{
    none,
    refresh, // Ctrl+R (Cmd+R on macOS): re-read the current section
    settings, // Ctrl+, (Cmd+,): open or close the settings
    close, // Escape: close the settings overlay
    press // Space: press the focused button
};

MainKey mainKeyFor (const juce::KeyPress& key);

/** Presses the focused button, when a button has the focus and can be
    pressed; true when it did. Buttons press themselves on Return; this
    gives Space the same effect. */
bool pressFocusedButton();

/** A key listener that lets a function see the keys of a component before
    the component itself does: a text field would otherwise take Ctrl+,
    as a comma, and a slider the arrow keys. */
class KeyHook : public juce::KeyListener
{
public:
    explicit KeyHook (std::function<bool (const juce::KeyPress&)> handler);

    /** Leaves every component it was attached to. */
    ~KeyHook() override;

    void attachTo (juce::Component& component);

    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

private:
    std::function<bool (const juce::KeyPress&)> handler;
    std::vector<juce::Component::SafePointer<juce::Component>> attached;
};
} // namespace kvl
