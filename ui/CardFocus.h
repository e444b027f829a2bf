#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl
{
/** The keyboard's place among the cards of the view's scrolling list.

    The cards are rebuilt from scratch whenever the view's state changes, so
    a focused card button would go with its card, and the focus with it.
    Around a rebuild the focus rests on the list, and afterwards goes back to
    the same button (by its id) of the same card (by its id, or its video):
    at once when that button can take it, or at a later rebuild when it is
    disabled meanwhile (while a job runs, every card button is). Moving the
    focus elsewhere forgets the place.

    The list also scrolls to a card button as it gets the focus, so the
    keyboard never walks out of sight. */
class CardFocus : private juce::FocusChangeListener
{
public:
    CardFocus (juce::Viewport& list, juce::Component& cards);
    ~CardFocus() override;

    /** Keeps the focus across one rebuild of the cards: made before the old
        cards go, destroyed once the new ones are in place. */
    class Rebuild
    {
    public:
        explicit Rebuild (CardFocus& focus);
        ~Rebuild();

    private:
        CardFocus& focus;
        JUCE_DECLARE_NON_COPYABLE (Rebuild)
    };

    /** Scrolls the list so that control, inside one of the cards, shows. */
    void reveal (juce::Component& control);

private:
    void park();
    void restore();
    juce::Component* cardOf (juce::Component* c) const;
    void globalFocusChanged (juce::Component* focused) override;

    juce::Viewport& list;
    juce::Component& cards;
    juce::String cardKey, controlId;
};
} // namespace kvl
