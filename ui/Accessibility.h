#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kvl
{
/** A caption as a screen reader should say it: one written in capitals for
    the eye ("DOWNLOAD DEMO") in sentence case ("Download demo"); any other
    text as it is. Letters of the Latin-1 range are cased without the C
    library, whose rules depend on the process's locale. */
juce::String spokenCaption (const juce::String& caption);

/** Titles every text button directly inside card with what it does and to
    what: "<caption> <subject>" ("Install Drumforge"), so that a button read
    alone still names its product. */
void nameButtonsFor (juce::Component& card, const juce::String& subject);

/** The handler of a component that paints its own texts (a card, a panel):
    role is what it is to a screen reader, title and description what it
    says, asked for whenever the reader wants them. An empty function reads
    the component's own title or description. */
std::unique_ptr<juce::AccessibilityHandler> paintedTextHandler (juce::Component& component,
                                                                juce::AccessibilityRole role,
                                                                std::function<juce::String()> title = {},
                                                                std::function<juce::String()> description = {});

/** The non-empty texts joined into one description, ". " between them. */
juce::String sentences (std::initializer_list<juce::String> parts);

/** The shortcut of a key as the platform writes it ("Ctrl + R", on macOS
    with the command symbol), for help texts. */
juce::String shortcutText (const juce::KeyPress& key, bool spanish);
} // namespace kvl
