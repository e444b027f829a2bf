/*
 * Shows a modal card over a dimmed view, built once from fixed content. It offers a read-only
 * scrolling list, an optional tick box that adds extra lines to that list, and confirm and dismiss
 * buttons that report to the owner's callbacks. layout() computes every rectangle from the current
 * size. Both resized() and paint() use it, so the children and the painted card stay aligned.
 */
#include "ui/library/ProductDialog.h"

#include "ui/Palette.h"
#include "ui/TextLabel.h"

#include <algorithm>

namespace kvl
{
// The option's lines are added only when the option exists and is ticked. With no option, a stray
// tick adds nothing.
juce::StringArray productDialogLines (const ProductDialogContent& content, bool optionTicked)
{
    auto lines = content.lines;

    if (optionTicked && content.option.isNotEmpty())
        lines.addArray (content.optionLines);

    return lines;
}

// Each child gets a component ID and a title so tests and screen readers can find it.
ProductDialog::ProductDialog (ProductDialogContent shownContent)
    : content (std::move (shownContent))
{
    setComponentID ("productDialog");
    setTitle (content.title);
    setDescription (content.intro);

    list.setComponentID ("dialogList");
    list.setTitle (content.listTitle);
    list.setMultiLine (true, false);
    list.setReadOnly (true);
    list.setScrollbarsShown (true);
    list.setCaretVisible (false);
    // The editor's background, text and outline colours come from the program palette.
    list.setFont (juce::Font (13.0f));
    list.setColour (juce::TextEditor::backgroundColourId, palette::field);
    list.setColour (juce::TextEditor::textColourId, palette::text);
    list.setColour (juce::TextEditor::outlineColourId, palette::border);
    // Escape inside the focused list dismisses the dialog too, since the editor keeps the key from
    // reaching keyPressed.
    list.onEscapeKey = [this]
    { dismiss(); };
    addAndMakeVisible (list);

    optionBox.setComponentID ("dialogOption");
    optionBox.setButtonText (content.option);
    optionBox.setTitle (content.option);
    optionBox.setColour (juce::ToggleButton::textColourId, palette::text);
    optionBox.setColour (juce::ToggleButton::tickColourId, palette::accent);
    optionBox.onClick = [this]
    { showLines(); };
    addChildComponent (optionBox);
    // The tick box and confirm button are added hidden and shown only when their captions are not
    // empty. A report therefore has only the dismiss button.
    optionBox.setVisible (content.option.isNotEmpty());

    confirmButton.setComponentID ("dialogConfirm");
    confirmButton.setButtonText (content.confirm);
    confirmButton.setTitle (content.confirm);
    confirmButton.setColour (juce::TextButton::buttonColourId, content.confirmDestroys ? palette::outdatedRed : palette::accent);
    confirmButton.setColour (juce::TextButton::textColourOffId, palette::bg);
    // The owner learns the tick state at the moment of confirming. The dialog does not close
    // itself; the callbacks decide.
    confirmButton.onClick = [this]
    {
        if (onConfirm)
            onConfirm (optionBox.getToggleState());
    };
    addChildComponent (confirmButton);
    confirmButton.setVisible (content.confirm.isNotEmpty());

    dismissButton.setComponentID ("dialogDismiss");
    dismissButton.setButtonText (content.dismiss);
    dismissButton.setTitle (content.dismiss);
    dismissButton.setColour (juce::TextButton::buttonColourId, palette::field);
    dismissButton.setColour (juce::TextButton::textColourOffId, palette::text);
    dismissButton.onClick = [this]
    { dismiss(); };
    addAndMakeVisible (dismissButton);

    // Fills the list before the dialog is first shown. Clicking the tick box refreshes it later.
    showLines();

    // Tab and Shift+Tab go round the dialog's own controls, never to the
    // view it covers.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);
}

void ProductDialog::showLines()
{
    // The second argument is false, so replacing the text sends no change notification.
    list.setText (productDialogLines (content, optionBox.getToggleState()).joinIntoString ("\n"), false);
}

void ProductDialog::focusDismiss()
{
    // Grabbing focus works only on a showing component, so this is skipped until the dialog is on
    // screen.
    if (dismissButton.isShowing())
        dismissButton.grabKeyboardFocus();
}

void ProductDialog::dismiss()
{
    if (onDismiss)
        onDismiss();
}

ProductDialog::Layout ProductDialog::layout() const
{
    using R = juce::Rectangle<int>;
    // Example for an 800×600 dialog: the card is 680×440 at (60, 80); inner is 624 and x is 88;
    // the buttons start at y 452. Dismiss is 128 wide at x 584, and confirm is 200 wide at x 372.
    // The list starts at y 204 and is 200 high with the option, 232 without.
    const int w = std::max (0, std::min (getWidth() - 48, 680));
    const int h = std::max (0, std::min (getHeight() - 48, 440));
    const int left = (getWidth() - w) / 2, top = (getHeight() - h) / 2;
    const int inner = std::max (0, w - 56), x = left + 28;
    const int buttonsY = top + h - 28 - 40;
    const int dismissWidth = std::min (128, inner);
    // The confirm width shrinks to what is left beside dismiss and the 12-pixel gap, never below
    // zero.
    const int confirmWidth = std::min (200, std::max (0, inner - dismissWidth - 12));
    const bool hasOption = content.option.isNotEmpty();
    const int optionY = buttonsY - 14 - 26;
    const int listTop = top + 124;

    Layout l;
    l.card = R (left, top, w, h);
    l.accentBar = R (x, top + 26, 42, 3);
    l.title = R (x, top + 38, inner, 36);
    l.intro = R (x, top + 76, inner, 40);
    // With an option, the list stops 8 pixels above the tick box. Without one, it stops 16 pixels
    // above the buttons.
    l.list = R (x, listTop, inner, std::max (0, (hasOption ? optionY - 8 : buttonsY - 16) - listTop));
    l.option = hasOption ? R (x, optionY, inner, 26) : R();
    l.dismiss = R (x + inner - dismissWidth, buttonsY, dismissWidth, 40);
    // Confirm sits left of dismiss and is laid out even when hidden.
    l.confirm = R (l.dismiss.getX() - 12 - confirmWidth, buttonsY, confirmWidth, 40);
    return l;
}

void ProductDialog::resized()
{
    const auto l = layout();
    list.setBounds (l.list);
    optionBox.setBounds (l.option);
    confirmButton.setBounds (l.confirm);
    dismissButton.setBounds (l.dismiss);
}

void ProductDialog::paint (juce::Graphics& g)
{
    const auto l = layout();

    // Dims the whole covered view before drawing the card.
    g.fillAll (juce::Colours::black.withAlpha (0.64f));
    g.setColour (palette::panel);
    g.fillRoundedRectangle (l.card.toFloat(), 14.0f);
    g.setColour (palette::border);
    g.drawRoundedRectangle (l.card.toFloat().reduced (0.5f), 14.0f, 1.0f);
    g.setColour (palette::accent);
    g.fillRoundedRectangle (l.accentBar.toFloat(), 1.5f);

    label (g, content.title, l.title, 24.0f, palette::text, true);
    label (g, content.intro, l.intro, 13.0f, palette::muted, false);
}

void ProductDialog::mouseDown (const juce::MouseEvent& event)
{
    // A click outside the card dismisses the dialog. Clicks on the child controls go to those
    // controls instead.
    if (! layout().card.contains (event.getPosition()))
        dismiss();
}

bool ProductDialog::keyPressed (const juce::KeyPress& key)
{
    // Other keys return false and are passed on to the parent.
    if (key != juce::KeyPress::escapeKey)
        return false;

    dismiss();
    return true;
}
} // namespace kvl
