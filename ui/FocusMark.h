#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kvl
{
/** The keyboard focus made visible in one window: a 2-pixel accent outline
    drawn just outside the focused control, whatever kind of control it is.

    The mark shows while the keyboard is in use: a key press in the window
    turns it on, a mouse press anywhere turns it off (a control clicked with
    the mouse keeps the focus, but the pointer already shows where the user
    is). A component that takes the keyboard without being a control (the
    view itself, a scrolling list, a cover over the view) is marked with
    setUnmarked and never gets the outline. */
class FocusMark : private juce::FocusChangeListener,
                  private juce::KeyListener,
                  private juce::MouseListener
{
public:
    /** Marks the focused controls inside window (a top-level window or the
        content that every key of it passes through). */
    explicit FocusMark (juce::Component& window);
    ~FocusMark() override;

    /** The control that shows the mark now; null when none does. */
    juce::Component* markedControl() const;

    /** The outline's bounds around a control's bounds (in its parent's
        coordinates): gap pixels out, then thickness pixels of outline. */
    static juce::Rectangle<int> outlineAround (juce::Rectangle<int> control);

    static constexpr int gap = 1, thickness = 2;

    static void setUnmarked (juce::Component& component);

private:
    class Outline;

    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void follow (juce::Component* focused);

    juce::Component& window;
    bool keyboardInUse = false;
    std::unique_ptr<Outline> outline;
};
} // namespace kvl
