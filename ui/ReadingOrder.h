#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kvl
{
/** Tab and Shift+Tab through a window in the order a reader takes it, which
    the framework's own order (top to bottom, then left to right, over the
    whole window) does not follow when the window has columns.

    The order is a list of parts, asked for afresh on every step: a part is
    one control, or a group whose focusable controls come in the framework's
    order within it (the buttons of each card, card after card). Hidden and
    disabled controls are skipped. A part may also be a place holder: a
    component that may hold the focus without being a step of its own (a
    scrolling list the focus rests on while its cards are rebuilt); from it,
    Tab goes on to the step after it. From anything outside the order, Tab
    enters at the first step and Shift+Tab at the last; both wrap around. */
class ReadingOrder : public juce::ComponentTraverser
{
public:
    struct Part
    {
        enum class Kind
        {
            control,
            group,
            placeHolder
        };

        Kind kind;
        juce::Component* component;
    };

    using Parts = std::function<std::vector<Part>()>;

    explicit ReadingOrder (Parts parts);

    static Part control (juce::Component& c) { return { Part::Kind::control, &c }; }
    static Part group (juce::Component& c) { return { Part::Kind::group, &c }; }
    static Part placeHolder (juce::Component& c) { return { Part::Kind::placeHolder, &c }; }

    juce::Component* getDefaultComponent (juce::Component* parent) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;

    /** Every step in order, place holders included (flagged in holders). */
    std::vector<juce::Component*> steps (std::vector<bool>* holders = nullptr) const;

private:
    juce::Component* step (juce::Component* current, bool forwards) const;

    Parts parts;
};
} // namespace kvl
