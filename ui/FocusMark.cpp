/*
 * Draws an accent outline around the focused control while the keyboard is in use. FocusMark
 * listens to the window's keys and to the desktop's focus changes and mouse presses, and follow
 * decides whether the focused component gets a mark. The mark is an Outline placed in the
 * control's parent, which places itself again on each move, visibility, order or parent change of
 * the control.
 */
#include "ui/FocusMark.h"

#include "ui/Palette.h"

namespace kvl
{
namespace
{
    constexpr const char* unmarkedProperty = "kvlUnmarked";
} // namespace

/** The outline itself: a sibling drawn in front of the control, which follows
    it as it moves, hides, comes to the front or goes. It takes no clicks and
    is nothing a screen reader reads. */
class FocusMark::Outline : public juce::Component,
                           private juce::ComponentListener
{
public:
    explicit Outline (juce::Component& c) : control (&c)
    {
        setInterceptsMouseClicks (false, false);
        setAccessible (false);
        setComponentID ("focusMark");
        control->addComponentListener (this);
        place();
    }

    ~Outline() override
    {
        if (auto* c = control.getComponent())
            c->removeComponentListener (this);
    }

    juce::Component* owner() const { return control.getComponent(); }

    void paint (juce::Graphics& g) override
    {
        // Stroking half the thickness inside the bounds keeps the whole line within the component;
        // a corner of 7 plus 3 follows the buttons' 7-pixel corner at the outline's distance.
        constexpr float half = (float) thickness / 2.0f;
        g.setColour (palette::accent);
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (half), 7.0f + (float) (gap + thickness), (float) thickness);
    }

private:
    void place()
    {
        auto* c = control.getComponent();
        auto* parent = c != nullptr ? c->getParentComponent() : nullptr;

        if (parent == nullptr)
        {
            setVisible (false);
            return;
        }

        // Adds itself only when the control's parent changed, so repeated events do not add it
        // again.
        if (getParentComponent() != parent)
            parent->addChildComponent (this);

        // A control at (10, 10, 100, 30) gets its outline at (7, 7, 106, 36).
        setBounds (outlineAround (c->getBounds()));
        setVisible (c->isVisible());
        // Raising itself after each change keeps it over the control when the control is raised,
        // without taking the focus.
        toFront (false);
    }

    void componentMovedOrResized (juce::Component&, bool, bool) override { place(); }
    void componentVisibilityChanged (juce::Component&) override { place(); }
    void componentBroughtToFront (juce::Component&) override { place(); }
    void componentParentHierarchyChanged (juce::Component&) override { place(); }

    // Leaves the parent before the control goes; owner() then gives null, and the hidden outline
    // no longer counts as marked.
    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        setVisible (false);

        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
    }

    juce::Component::SafePointer<juce::Component> control;
};

FocusMark::FocusMark (juce::Component& w) : window (w)
{
    window.addKeyListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

FocusMark::~FocusMark()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    window.removeKeyListener (this);
    outline.reset();
}

juce::Rectangle<int> FocusMark::outlineAround (juce::Rectangle<int> control)
{
    return control.expanded (gap + thickness);
}

void FocusMark::setUnmarked (juce::Component& component)
{
    component.getProperties().set (unmarkedProperty, true);
}

juce::Component* FocusMark::markedControl() const
{
    return outline != nullptr && outline->isVisible() ? outline->owner() : nullptr;
}

void FocusMark::follow (juce::Component* focused)
{
    // Marking needs keyboard use, a focused component inside the window and no unmarked property;
    // otherwise the outline is destroyed.
    const bool marked = keyboardInUse && focused != nullptr && window.isParentOf (focused)
                        && ! focused->getProperties().contains (unmarkedProperty);

    if (! marked)
    {
        outline.reset();
        return;
    }

    // Focusing the same control again keeps its outline instead of making a new one.
    if (outline == nullptr || outline->owner() != focused)
        outline = std::make_unique<Outline> (*focused);
}

void FocusMark::globalFocusChanged (juce::Component* focused)
{
    follow (focused);
}

bool FocusMark::keyPressed (const juce::KeyPress&, juce::Component*)
{
    // The focus a key moves arrives after this (Tab is handled once no
    // component has used the key), so only the control already focused
    // needs its mark here.
    if (! keyboardInUse)
    {
        keyboardInUse = true;
        follow (juce::Component::getCurrentlyFocusedComponent());
    }

    // Returning false leaves the key to the other listeners and components.
    return false;
}

void FocusMark::mouseDown (const juce::MouseEvent&)
{
    keyboardInUse = false;
    outline.reset();
}
} // namespace kvl
