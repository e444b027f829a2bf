#include "ui/CardFocus.h"

namespace kvl
{
namespace
{
    /** What finds a card again after a rebuild: its id, or for a video card
        its video. */
    juce::String keyOf (const juce::Component& card)
    {
        if (card.getComponentID().isNotEmpty())
            return card.getComponentID();

        return card.getProperties()["videoId"].toString();
    }

    bool canTakeFocus (const juce::Component& c)
    {
        return c.getWantsKeyboardFocus() && c.isShowing() && c.isEnabled();
    }

    /** Whether moving the focus inside c's window leaves the windows as they
        are: a focus grab in a window that is not the active one makes it the
        active one, which would pull the main window in front of the player
        whenever the cards are rebuilt behind it. */
    bool windowIsActive (const juce::Component& c)
    {
        const auto* peer = c.getPeer();
        return peer == nullptr || peer->isFocused();
    }
} // namespace

CardFocus::CardFocus (juce::Viewport& l, juce::Component& c) : list (l),
                                                               cards (c)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

CardFocus::~CardFocus()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

CardFocus::Rebuild::Rebuild (CardFocus& f) : focus (f)
{
    focus.park();
}

CardFocus::Rebuild::~Rebuild()
{
    focus.restore();
}

juce::Component* CardFocus::cardOf (juce::Component* c) const
{
    while (c != nullptr && c->getParentComponent() != &cards)
        c = c->getParentComponent();

    return c;
}

void CardFocus::park()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (auto* card = cardOf (focused); card != nullptr && card != focused)
    {
        cardKey = keyOf (*card);
        controlId = focused->getComponentID();
    }

    // Resting on the list, the focus does not jump from card to card as
    // each one goes.
    if (cards.isParentOf (focused) && list.isShowing() && windowIsActive (list))
        list.grabKeyboardFocus();
}

void CardFocus::restore()
{
    if (cardKey.isEmpty() || ! windowIsActive (list))
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused != &list && focused != nullptr)
        return;

    for (auto* card : cards.getChildren())
        if (keyOf (*card) == cardKey)
            for (auto* c : card->getChildren())
                if (c->getComponentID() == controlId && canTakeFocus (*c))
                {
                    c->grabKeyboardFocus();
                    return;
                }
}

void CardFocus::reveal (juce::Component& control)
{
    auto* card = cardOf (&control);

    if (card == nullptr || card == &control)
        return;

    const auto area = cards.getLocalArea (&control, control.getLocalBounds());
    const auto shown = list.getViewArea();

    if (area.getY() < shown.getY())
        list.setViewPosition (shown.getX(), area.getY() - 8);
    else if (area.getBottom() > shown.getBottom())
        list.setViewPosition (shown.getX(), area.getBottom() + 8 - shown.getHeight());
}

void CardFocus::globalFocusChanged (juce::Component* focused)
{
    if (focused == nullptr || focused == &list)
        return;

    // The user moved on: the place kept for a rebuild is no longer wanted.
    if (auto* card = cardOf (focused); card == nullptr || keyOf (*card) != cardKey || focused->getComponentID() != controlId)
        cardKey.clear();

    if (cards.isParentOf (focused))
        reveal (*focused);
}
} // namespace kvl
