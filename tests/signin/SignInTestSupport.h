#pragma once

#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace kvl::test
{
/** Replaces an editor's text as typing or pasting does, through its input
    filter. */
inline void type (juce::TextEditor& editor, const juce::String& text)
{
    editor.selectAll();
    editor.insertTextAtCaret (text);
}

/** Runs a button's action as its click does, but at once: a click posted
    as a message can share its dispatch with the result of the job it
    starts, which would hide the state in between. */
inline void press (juce::Button& button)
{
    ASSERT_TRUE (button.onClick != nullptr) << button.getComponentID();
    button.onClick();
}

/** Presses Return in a text editor and returns once the editor has handed
    the key on (it does so through a message). */
inline void pressReturn (juce::TextEditor& editor)
{
    struct Returned : juce::TextEditor::Listener
    {
        bool seen = false;
        void textEditorReturnKeyPressed (juce::TextEditor&) override { seen = true; }
    } returned;

    editor.addListener (&returned);
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpUntil ([&]
               { return returned.seen; });
    editor.removeListener (&returned);
}
} // namespace kvl::test
