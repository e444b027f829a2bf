#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvl
{
/** What a product dialog says and offers. */
struct ProductDialogContent
{
    juce::String title;

    /** A sentence above the list. */
    juce::String intro;

    /** The list: paths, what differs, what remains. */
    juce::StringArray lines;

    /** A choice under the list (the companion offered with an
        uninstallation); empty: none. Ticked, its lines join the list. */
    juce::String option;
    juce::StringArray optionLines;

    /** The caption of the button that goes ahead; empty for a report, which
        has only the dismiss button. */
    juce::String confirm;
    bool confirmDestroys = false; // drawn in the warning colour

    juce::String dismiss;
    juce::String listTitle; // what the list is, for screen readers
};

/** The list as the dialog shows it: the lines, and the option's lines when
    it is ticked. */
juce::StringArray productDialogLines (const ProductDialogContent& content, bool optionTicked);

/** A question or a report about one product over the dimmed main view: a
    centred card with a title, a sentence, a scrolling list that can be
    selected and copied, an optional tick box and one or two buttons.
    Escape, the dismiss button and a click outside the card dismiss it; Tab
    stays inside it. */
class ProductDialog : public juce::Component
{
public:
    explicit ProductDialog (ProductDialogContent content);

    /** Called with whether the option was ticked. */
    std::function<void (bool optionTicked)> onConfirm;
    std::function<void()> onDismiss;

    const ProductDialogContent& shown() const { return content; }
    juce::String listText() const { return list.getText(); }

    juce::TextEditor list;
    juce::ToggleButton optionBox;
    juce::TextButton confirmButton, dismissButton;

    /** Puts the keyboard on the dismiss button, the safe choice. */
    void focusDismiss();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    struct Layout
    {
        juce::Rectangle<int> card, accentBar, title, intro, list, option, confirm, dismiss;
    };

    Layout layout() const;
    void showLines();
    void dismiss();

    const ProductDialogContent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductDialog)
};
} // namespace kvl
