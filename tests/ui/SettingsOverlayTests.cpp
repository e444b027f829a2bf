/*
 * Tests the settings overlay of the main view: the gear opens a panel covering the whole view,
 * every close gesture hides it and clears its notice, focus keys cycle inside it, the update check
 * disables its button while running, and its texts follow the language. The SettingsOverlay
 * fixture gives typed access to the panel and gear, a synthetic mouse press, and open, which
 * clicks the gear and requires the overlay to be open; most tests call open first.
 */
#include "ViewFixture.h"
#include "ui/settings/SettingsLayout.h"
#include "ui/settings/SettingsPanel.h"

using kvl::test::pumpUntil;
using kvl::test::utf8;

namespace
{
class SettingsOverlay : public kvl::test::PreviewViewTest
{
protected:
    kvl::SettingsPanel& panel() { return find<kvl::SettingsPanel> ("settingsPanel"); }
    kvl::GearButton& gear() { return find<kvl::GearButton> ("gearButton"); }

    // Builds a one-click press at a point in panel coordinates, with the panel as both event and
    // originating component, and calls mouseDown directly, so hit-testing and child buttons are
    // bypassed and only the panel's handling of where the press lands is tested.
    void pressMouse (juce::Point<int> at)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(),
                                      at.toFloat(),
                                      juce::ModifierKeys(),
                                      juce::MouseInputSource::defaultPressure,
                                      juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation,
                                      juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY,
                                      &panel(),
                                      &panel(),
                                      now,
                                      at.toFloat(),
                                      now,
                                      1,
                                      false);
        panel().mouseDown (event);
    }

    void open()
    {
        click ("gearButton");
        ASSERT_TRUE (view->isSettingsOpen());
    }
};

// Shared Escape key press used by several tests below.
const juce::KeyPress escape (juce::KeyPress::escapeKey);
} // namespace

TEST_F (SettingsOverlay, GearOpensTheOverlayInFrontWithTheProgramFacts)
{
    EXPECT_FALSE (panel().isVisible());
    open();

    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (panel().getBounds(), view->getLocalBounds());
    EXPECT_EQ (panel().appName, "KVL Software Center");
    EXPECT_EQ (panel().appVersion, "0.2.5");
    EXPECT_EQ (panel().systemName, "macOS");
    EXPECT_EQ (panel().noticeText, utf8 ("Pulsa Buscar actualizaciones para consultar la versión oficial."));
    EXPECT_EQ (panel().checkButton.getButtonText(), "Buscar actualizaciones");
    EXPECT_TRUE (panel().checkButton.isEnabled());
    EXPECT_FALSE (panel().downloadButton.isVisible());
    EXPECT_FALSE (panel().updateProgressBar.isVisible());
    EXPECT_EQ (gear().getTitle(), "Ajustes");

    // The panel covers everything but the gear, which stays usable.
    const auto& children = view->getChildren();
    // The gear is the last child, so it sits above the panel, which is directly below it and
    // covers everything else.
    EXPECT_EQ (children.getLast(), &gear());
    EXPECT_EQ (children[children.size() - 2], &panel());

    // The layout computed from the view size must match the panel's button bounds, so panel and
    // tests share one geometry.
    const auto layout = kvl::settingsLayout (view->getWidth(), view->getHeight());
    EXPECT_EQ (panel().closeButton.getBounds(), layout.closeButton);
    EXPECT_EQ (panel().checkButton.getBounds(), layout.checkButton);
}

TEST_F (SettingsOverlay, EveryWayOfClosingClosesIt)
{
    const auto card = kvl::settingsLayout (view->getWidth(), view->getHeight()).card;
    // Each entry names one way of closing; getBottom is the first row below a juce rectangle, so
    // that press lands just outside the card, while the glyph press, 30 pixels in from the card's
    // top-right corner, is inside the card yet must still close it.
    const std::pair<const char*, std::function<void()>> ways[] = {
        { "gear again", [this]
          { click ("gearButton"); } },
        { "escape on the gear", [this]
          { EXPECT_TRUE (gear().keyPressed (escape)); } },
        { "escape on the panel", [this]
          { EXPECT_TRUE (panel().keyPressed (escape)); } },
        { "escape on a panel button", [this]
          { EXPECT_TRUE (panel().checkButton.keyPressed (escape)); } },
        { "return on the gear", [this]
          {
              // A short pump follows so any work queued by the key press runs before the overlay
              // is checked.
              EXPECT_TRUE (gear().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
              kvl::test::pumpFor (20);
          } },
        { "close button", [this]
          { click ("closeButton"); } },
        { "press outside the card", [this]
          { pressMouse ({ 20, 20 }); } },
        { "press just below the card", [this, card]
          { pressMouse ({ card.getCentreX(), card.getBottom() }); } },
        { "press in the close glyph", [this, card]
          { pressMouse ({ card.getRight() - 30, card.getY() + 30 }); } },
    };

    // Reopening each round tests every way from the same open state; closing must also empty
    // noticeText.
    for (const auto& [name, close] : ways)
    {
        open();
        close();
        EXPECT_FALSE (view->isSettingsOpen()) << name;
        EXPECT_FALSE (panel().isVisible()) << name;
        EXPECT_TRUE (panel().noticeText.isEmpty()) << name;
    }
}

TEST_F (SettingsOverlay, PressesOnTheCardAndOtherKeysLeaveItOpen)
{
    open();
    const auto card = kvl::settingsLayout (view->getWidth(), view->getHeight()).card;

    // One pixel inside the top-left corner is still the card, so unlike the press just below it,
    // the overlay stays open.
    pressMouse (card.getCentre());
    pressMouse ({ card.getX() + 1, card.getY() + 1 });
    // Unhandled keys return false so they can travel on to other components.
    EXPECT_FALSE (panel().keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (gear().keyPressed (juce::KeyPress ('a')));

    EXPECT_TRUE (view->isSettingsOpen());
    EXPECT_TRUE (panel().isVisible());
}

TEST_F (SettingsOverlay, TabCyclesInsideTheOpenOverlayAndEscapeAlwaysClosesIt)
{
    open();
    // Expected focus order inside the open overlay; the gear is part of the cycle so it stays
    // reachable, and the panel itself is not.
    const std::vector<juce::Component*> cycle { &panel().diagnosticsButton, &panel().scaleBox, &panel().checkButton, &panel().closeButton, &gear() };

    // Tab is handled by the component that has the focus; it asks its parents
    // for the traverser.
    for (const bool forwards : { true, false })
    {
        SCOPED_TRACE (forwards ? "Tab" : "Shift+Tab");
        juce::Component* focused = &panel();
        std::vector<juce::Component*> visited;

        // Nine steps over the five-member cycle wrap around it, proving the last member leads back
        // to the first; backwards from the panel the first stop is the gear.
        for (int i = 0; i < 9; ++i)
        {
            auto traverser = focused->createKeyboardFocusTraverser();
            focused = forwards ? traverser->getNextComponent (focused) : traverser->getPreviousComponent (focused);
            ASSERT_NE (focused, nullptr);
            visited.push_back (focused);
        }

        auto expected = cycle;
        if (! forwards)
            std::reverse (expected.begin(), expected.end());

        for (size_t i = 0; i < visited.size(); ++i)
            EXPECT_EQ (visited[i], expected[i % expected.size()]) << i;
    }

    // With an update found, its button joins the cycle in reading order.
    panel().downloadButton.setVisible (true);
    // A visible downloadButton slots in between scaleBox and checkButton.
    auto traverser = panel().createKeyboardFocusTraverser();
    EXPECT_EQ (traverser->getNextComponent (&panel().scaleBox), &panel().downloadButton);
    EXPECT_EQ (traverser->getNextComponent (&panel().downloadButton), &panel().checkButton);

    // Escape that reaches the view closes the overlay, and only then is it used.
    EXPECT_TRUE (view->keyPressed (escape));
    EXPECT_FALSE (view->isSettingsOpen());
    // Once the overlay is closed, Escape on the view is no longer consumed.
    EXPECT_FALSE (view->keyPressed (escape));

    // Closed, Tab reaches the rest of the view again.
    traverser = gear().createKeyboardFocusTraverser();
    // After closing, the gear's traverser is no longer an OverlayFocusTraverser, so focus is not
    // kept inside the panel.
    EXPECT_EQ (dynamic_cast<kvl::OverlayFocusTraverser*> (traverser.get()), nullptr);
}

TEST_F (SettingsOverlay, CheckButtonIsDisabledWhileTheCheckRuns)
{
    open();
    panel().onCheck(); // what the button does

    EXPECT_FALSE (panel().checkButton.isEnabled());
    EXPECT_EQ (panel().noticeText, "Consultando el canal oficial...");

    // The check may take up to 30 seconds; afterwards the button is enabled again, the notice
    // holds a result text and the view reports that same notice.
    ASSERT_TRUE (pumpUntil ([this]
                            { return panel().checkButton.isEnabled(); },
                            30000));
    EXPECT_TRUE (panel().noticeText.isNotEmpty());
    EXPECT_NE (panel().noticeText, "Consultando el canal oficial...");
    EXPECT_EQ (view->settingsUpdateNotice(), panel().noticeText);
}

TEST_F (SettingsOverlay, FollowsTheLanguage)
{
    // Selecting item 5 of languageBox with a synchronous notification switches the view to
    // English, as the texts below show, before the panel opens.
    find<juce::ComboBox> ("languageBox").setSelectedId (5, juce::sendNotificationSync);
    open();

    EXPECT_FALSE (panel().spanish);
    EXPECT_EQ (panel().checkButton.getButtonText(), "Check for updates");
    EXPECT_EQ (panel().closeButton.getButtonText(), "Close");
    EXPECT_EQ (panel().noticeText, "Use Check for updates to check the official version.");
    EXPECT_EQ (gear().getTitle(), "Settings");
}
