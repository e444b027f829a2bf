/*
 * A keyboard focus traverser that walks a list of parts, re-evaluated through parts() on every
 * call, so visibility and enabled state are current. Controls count only if they want focus, are
 * enabled and are visible up to their window. Groups expand into their focusable descendants in
 * JUCE's default order. Placeholders keep a position in the order but are never returned.
 */
#include "ui/ReadingOrder.h"

#include <algorithm>

namespace kvl
{
namespace
{
    /** Visible within its window: the window itself may be anything (a view
        drawn off screen counts as much as one on the desktop). */
    bool shownInWindow (const juce::Component& c)
    {
        for (auto* p = &c; p->getParentComponent() != nullptr; p = p->getParentComponent())
            if (! p->isVisible())
                return false;

        return true;
    }

    bool takesFocus (const juce::Component& c)
    {
        return c.getWantsKeyboardFocus() && shownInWindow (c) && c.isEnabled();
    }
} // namespace

ReadingOrder::ReadingOrder (Parts p) : parts (std::move (p)) {}

std::vector<juce::Component*> ReadingOrder::steps (std::vector<bool>* holders) const
{
    std::vector<juce::Component*> all;
    std::vector<bool> holding;

    for (const auto& part : parts())
    {
        if (part.component == nullptr)
            continue;

        if (part.kind == Part::Kind::group)
        {
            // A hidden group contributes none of its descendants.
            if (! shownInWindow (*part.component))
                continue;

            for (auto* c : juce::KeyboardFocusTraverser().getAllComponents (part.component))
                if (takesFocus (*c))
                {
                    all.push_back (c);
                    holding.push_back (false);
                }
        }
        else if (part.kind == Part::Kind::placeHolder || takesFocus (*part.component))
        {
            all.push_back (part.component);
            holding.push_back (part.kind == Part::Kind::placeHolder);
        }
    }

    if (holders != nullptr)
        *holders = std::move (holding);

    return all;
}

juce::Component* ReadingOrder::step (juce::Component* current, bool forwards) const
{
    std::vector<bool> holders;
    const auto all = steps (&holders);
    const auto count = (int) all.size();
    const auto at = (int) std::distance (all.begin(), std::find (all.begin(), all.end(), current));

    // Outside the order, the walk starts from just before its first step
    // (or just after its last).
    int index = at < count ? at : (forwards ? -1 : count);

    // At most count tries: an order with no steps, or with only placeholders, returns nullptr, and
    // the modulo is never reached with count 0.
    for (int tried = 0; tried < count; ++tried)
    {
        // Adding count keeps the modulo non-negative: from step 0 backwards, (0 - 1 + 5) % 5 = 4.
        index = (index + (forwards ? 1 : -1) + count) % count;

        if (! holders[(size_t) index])
            return all[(size_t) index];
    }

    return nullptr;
}

juce::Component* ReadingOrder::getNextComponent (juce::Component* current)
{
    return step (current, true);
}

juce::Component* ReadingOrder::getPreviousComponent (juce::Component* current)
{
    return step (current, false);
}

std::vector<juce::Component*> ReadingOrder::getAllComponents (juce::Component* parent)
{
    std::vector<bool> holders;
    auto all = steps (&holders);
    std::vector<juce::Component*> inside;

    // Placeholders are left out; a null parent keeps every step.
    for (size_t i = 0; i < all.size(); ++i)
        if (! holders[i] && (parent == nullptr || parent->isParentOf (all[i])))
            inside.push_back (all[i]);

    return inside;
}

juce::Component* ReadingOrder::getDefaultComponent (juce::Component* parent)
{
    const auto inside = getAllComponents (parent);
    // The first eligible control in reading order, or nullptr if there is none.
    return inside.empty() ? nullptr : inside.front();
}
} // namespace kvl
