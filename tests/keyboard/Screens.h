#pragma once

#include "tests/ui/ViewFixture.h"

#include <functional>

namespace kvl::test
{
/** One screen of the main view to be put in front of the keyboard or a
    screen reader: a name for the test's messages and how to get there from
    a fresh preview view. */
struct Screen
{
    const char* name;
    std::function<void (MainComponent&)> show;
};

/** Every screen of the main view, in one language: the sign-in form (with a
    password and with an e-mail code), My library and Free and demos (signed
    out and signed in), the Club section, the PLUS section and the settings
    overlay. Signed in, the account owns Velmira (3.0.18 installed, 3.0.19
    offered, with release notes) and Drumforge (not installed). */
std::vector<Screen> allScreens();

/** Hands the view a job's result and waits until it is applied. */
void applyResult (MainComponent& view, MainComponent::Result result);

/** The signed-in account's entries described above. */
std::vector<LibraryEntry> accountEntries();

/** Sets the language box to id (1 Spanish, 2 English), as the user does. */
void chooseLanguage (MainComponent& view, int languageId);

/** Presses a key on the component that has the keyboard focus, the way the
    window's peer delivers it (Tab moves the focus when nothing uses it). */
void pressKey (juce::Component& window, const juce::KeyPress& key);

/** A view put on the desktop of the display (tests that need the keyboard
    focus or screen-reader handlers, which exist only for windows), sized to
    the program's window, and focused. Null without a display. */
std::unique_ptr<MainComponent> viewOnScreen();

/** Gives c the keyboard focus and waits until it has it. */
bool focusOn (juce::Component& c);
} // namespace kvl::test
