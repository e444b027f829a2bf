#include "Screens.h"
#include "ui/FocusMark.h"
#include "ui/settings/RememberedChoices.h"
#include "ui/settings/SettingsPanel.h"

using kvl::test::child;
using kvl::test::pumpUntil;

namespace
{
/** A step of the walk as text: the control's id, with its card's id before
    it for a card's control ("drumforge_pro/install"). */
juce::String stepName (juce::Component& view, juce::Component* c)
{
    if (c == nullptr)
        return "(nothing)";

    auto& rows = child<juce::Component> (view, "rowsContent");

    for (auto* card = c->getParentComponent(); card != nullptr; card = card->getParentComponent())
        if (card->getParentComponent() == &rows)
        {
            const auto id = card->getComponentID().isNotEmpty() ? card->getComponentID() : card->getProperties()["videoId"].toString();
            return id + "/" + c->getComponentID();
        }

    return c->getComponentID();
}

/** Tab (or Shift+Tab) from the view until the walk comes back to where it
    began: the names of the steps, each once. */
juce::StringArray walk (juce::Component& view, bool forwards)
{
    juce::StringArray steps;
    juce::Component* at = &view;

    for (int i = 0; i < 200; ++i)
    {
        auto traverser = at->createKeyboardFocusTraverser();
        at = forwards ? traverser->getNextComponent (at) : traverser->getPreviousComponent (at);
        const auto name = stepName (view, at);

        if (steps.contains (name) || at == nullptr)
            break;

        steps.add (name);
    }

    return steps;
}

/** Every control a user could reach in the view: what takes the keyboard,
    is enabled and shows, other than the places the focus only rests on. */
void reachable (juce::Component& view, juce::Component& parent, juce::StringArray& found)
{
    for (auto* c : parent.getChildren())
    {
        if (! c->isVisible() || ! c->isEnabled())
            continue;

        if (c->getWantsKeyboardFocus() && c->getComponentID() != "rowsViewport" && c->getComponentID() != "settingsPanel")
            found.add (stepName (view, c));

        reachable (view, *c, found);
    }
}

juce::StringArray sorted (juce::StringArray names)
{
    names.sort (false);
    return names;
}

const char* const sidebarSignedOut = "libraryTab freeTab clubTab plusTab downloadsButton refreshButton languageBox websiteButton gearButton";
const char* const sidebarSignedIn = "libraryTab freeTab clubTab plusTab downloadsButton logoutButton refreshButton languageBox websiteButton gearButton";
} // namespace

TEST (KeyboardWalk, TabReachesEveryControlOfEveryScreenInReadingOrder)
{
    // What comes before the cards: the sidebar's column, the header from
    // left to right, the section's filter, the sign-in form.
    const juce::String signedOut (sidebarSignedOut), signedIn (sidebarSignedIn);
    const std::map<juce::String, juce::String> heads {
        { "sign-in with a password", signedOut + " identifierEditor secretEditor submitButton modeButton" },
        { "sign-in with an e-mail code", signedOut + " identifierEditor submitButton modeButton" },
        { "free and demos, signed out", signedOut + " identifierEditor secretEditor submitButton modeButton" },
        { "my library", signedIn },
        { "free and demos", signedIn },
        { "club", signedIn },
        { "plus", signedIn + " categoryBox" },
        { "settings", "diagnosticsButton scaleBox checkButton closeButton gearButton" },
    };

    for (const auto& screen : kvl::test::allScreens())
    {
        SCOPED_TRACE (screen.name);
        kvl::test::ViewSurroundings surroundings ("en_US.UTF-8");
        kvl::MainComponent view (false);
        screen.show (view);

        const auto forwards = walk (view, true);
        const auto head = juce::StringArray::fromTokens (heads.at (screen.name), " ", {});

        // The fixed controls first, in their order.
        EXPECT_EQ (juce::StringArray (forwards.begin(), juce::jmin (head.size(), forwards.size())).joinIntoString (" "), head.joinIntoString (" "));

        // Then the cards' controls, card after card from the top, each
        // card's from left to right and top to bottom.
        auto& rows = child<juce::Component> (view, "rowsContent");
        juce::StringArray cardsInOrder;

        for (int i = head.size(); i < forwards.size(); ++i)
            cardsInOrder.addIfNotAlreadyThere (forwards[i].upToFirstOccurrenceOf ("/", false, false));

        int lastTop = -1;

        for (const auto& id : cardsInOrder)
        {
            auto* card = kvl::test::findDescendant<juce::Component> (rows, id);

            if (card == nullptr)
                for (auto* c : rows.getChildren())
                    if (c->getProperties()["videoId"].toString() == id)
                        card = c;

            ASSERT_NE (card, nullptr) << id;
            EXPECT_GT (card->getY(), lastTop) << id;
            lastTop = card->getY();
        }

        if (juce::String (screen.name) != "settings")
        {
            EXPECT_GT (cardsInOrder.size(), 0);
            juce::StringArray all;
            reachable (view, view, all);
            EXPECT_EQ (sorted (forwards).joinIntoString ("\n"), sorted (all).joinIntoString ("\n"));
        }

        // Shift+Tab walks the same steps backwards.
        auto backwards = walk (view, false);
        std::reverse (backwards.begin(), backwards.end());
        EXPECT_EQ (backwards.joinIntoString (" "), forwards.joinIntoString (" "));
    }
}

TEST (KeyboardWalk, ALibraryCardOffersItsButtonsInReadingOrder)
{
    kvl::test::ViewSurroundings surroundings ("en_US.UTF-8");
    kvl::MainComponent view (false);
    kvl::test::allScreens()[3].show (view); // my library

    const auto steps = walk (view, true);
    juce::StringArray velmira, drumforge;

    for (const auto& step : steps)
    {
        if (step.startsWith ("tavrin-velmira/"))
            velmira.add (step.fromFirstOccurrenceOf ("/", false, false));
        if (step.startsWith ("drumforge_pro/"))
            drumforge.add (step.fromFirstOccurrenceOf ("/", false, false));
    }

    // Velmira, installed: its manage menu at the top right, then UPDATE
    // above View changes left of VIEW PRODUCT.
    EXPECT_EQ (velmira.joinIntoString (" "), "manage install changes view");
    EXPECT_EQ (drumforge.joinIntoString (" "), "install view");
    EXPECT_LT (steps.indexOf ("tavrin-velmira/view"), steps.indexOf ("drumforge_pro/install"));
}

TEST (KeyboardWalk, ShortcutsWorkFromAnywhereInTheWindow)
{
    kvl::test::ViewSurroundings surroundings ("en_US.UTF-8");
    kvl::MainComponent view (false);
    const juce::KeyPress refresh ('r', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress settings (',', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress escape (juce::KeyPress::escapeKey);

    // Ctrl+R syncs the library, as the refresh button does.
    EXPECT_TRUE (view.keyPressed (refresh));
    EXPECT_TRUE (view.isBusy());
    EXPECT_EQ (view.statusText(), "Sincronizando biblioteca...");
    ASSERT_TRUE (pumpUntil ([&view]
                            { return ! view.isBusy(); }));

    // Ctrl+, opens and closes the settings; Escape closes them and is only
    // used while they are open.
    EXPECT_FALSE (view.keyPressed (escape));
    EXPECT_TRUE (view.keyPressed (settings));
    EXPECT_TRUE (view.isSettingsOpen());

    // Under the open overlay the library is not refreshed.
    const auto status = view.statusText();
    EXPECT_TRUE (view.keyPressed (refresh));
    EXPECT_FALSE (view.isBusy());
    EXPECT_EQ (view.statusText(), status);

    EXPECT_TRUE (view.keyPressed (settings));
    EXPECT_FALSE (view.isSettingsOpen());
    EXPECT_TRUE (view.keyPressed (settings));
    EXPECT_TRUE (view.keyPressed (escape));
    EXPECT_FALSE (view.isSettingsOpen());

    // While a job runs, Ctrl+R does nothing more.
    view.run ("Esperando...", [] (kvl::ApiClient&)
              {
                  juce::Thread::sleep (300);
                  return kvl::MainComponent::Result(); });
    EXPECT_TRUE (view.keyPressed (refresh));
    EXPECT_EQ (view.statusText(), "Esperando...");
    ASSERT_TRUE (pumpUntil ([&view]
                            { return ! view.isBusy(); }));
}

namespace
{
class RememberedInView : public ::testing::Test
{
protected:
    kvl::test::ViewSurroundings surroundings { "es_ES.UTF-8" };
    juce::File file = surroundings.root.folder().getChildFile ("config/settings.json");

    std::shared_ptr<kvl::RememberedChoices> store() { return std::make_shared<kvl::RememberedChoices> (file); }
};
} // namespace

TEST_F (RememberedInView, TheChosenLanguageHoldsAtTheNextStartAndTheSystemsUntilThen)
{
    {
        kvl::MainComponent view (false);
        view.rememberChoicesIn (store());
        EXPECT_EQ (view.getLanguageId(), 1);

        kvl::test::chooseLanguage (view, 5);
        EXPECT_EQ (view.getLanguageId(), 5);
    }

    // The store of the first view went with it, after writing.
    kvl::MainComponent restarted (false);
    EXPECT_EQ (restarted.getLanguageId(), 1); // nothing remembered yet: the system's
    restarted.rememberChoicesIn (store());
    EXPECT_EQ (restarted.getLanguageId(), 5);
    EXPECT_FALSE (restarted.isSpanish());
    EXPECT_EQ (child<juce::ComboBox> (restarted, "languageBox").getText(), "Italiano");
    EXPECT_EQ (child<juce::Button> (restarted, "libraryTab").getButtonText(), "My library");
}

TEST_F (RememberedInView, ADamagedFileLeavesTheSystemsLanguage)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText ("{\"language\": \"en\""));

    kvl::MainComponent view (false);
    view.rememberChoicesIn (store());
    EXPECT_EQ (view.getLanguageId(), 1);
    EXPECT_EQ (child<juce::Button> (view, "libraryTab").getButtonText(), "Mi biblioteca");
}

TEST_F (RememberedInView, TheScaleChosenInTheSettingsIsRememberedAndHandedToTheWindow)
{
    std::vector<int> applied;
    auto choices = store();

    {
        kvl::MainComponent view (false);
        view.rememberChoicesIn (choices);
        view.onScaleChosen = [&applied] (int percent)
        { applied.push_back (percent); };
        view.showScale (125);

        auto& box = child<kvl::SettingsPanel> (view, "settingsPanel").scaleBox;
        EXPECT_EQ (box.getText(), "125 %");
        EXPECT_EQ (box.getNumItems(), 4);

        box.setSelectedId (200, juce::sendNotificationSync);
        box.setSelectedId (200, juce::sendNotificationSync);
        EXPECT_EQ (view.getScalePercent(), 200);
    }

    EXPECT_EQ (applied, std::vector<int> { 200 });
    ASSERT_TRUE (choices->flush());
    EXPECT_EQ (kvl::RememberedChoices (file).scalePercent(), 200);
}

TEST (KeyboardWalk, OnScreenTabMovesTheFocusAndItsMarkThroughEveryStepAndRoundAgain)
{
    for (const auto& screen : kvl::test::allScreens())
    {
        SCOPED_TRACE (screen.name);
        kvl::test::ViewSurroundings surroundings ("en_US.UTF-8");
        auto view = kvl::test::viewOnScreen();

        if (view == nullptr)
            GTEST_SKIP() << "the keyboard focus exists only for windows on a display";

        screen.show (*view);
        const auto expected = walk (*view, true);
        ASSERT_GT (expected.size(), 1);

        // The view itself has no parent here to hand Tab to: start on the first step.
        auto first = view->createKeyboardFocusTraverser()->getDefaultComponent (view.get());
        ASSERT_NE (first, nullptr);
        ASSERT_TRUE (kvl::test::focusOn (*first));

        // Where the focus may only rest (the open settings' panel) is no step.
        juce::StringArray visited;

        if (stepName (*view, first) == expected[0])
            visited.add (expected[0]);

        while (visited.size() <= expected.size())
        {
            auto* before = juce::Component::getCurrentlyFocusedComponent();
            kvl::test::pressKey (*view, juce::KeyPress (juce::KeyPress::tabKey));
            auto* focused = juce::Component::getCurrentlyFocusedComponent();

            // The window manager may still activate the window again, which
            // hands the focus to the view: once, that is the window
            // manager's; twice from the same step it is the program's.
            if (focused == view.get() && before != nullptr && kvl::test::focusOn (*before))
            {
                kvl::test::pressKey (*view, juce::KeyPress (juce::KeyPress::tabKey));
                focused = juce::Component::getCurrentlyFocusedComponent();
            }

            ASSERT_NE (focused, nullptr) << "after " << visited.joinIntoString (" ");
            visited.add (stepName (*view, focused));
            ASSERT_NE (focused, view.get()) << "the focus fell back to the view after " << visited.joinIntoString (" ");

            // The mark: a sibling in front of the control, just outside it.
            auto* mark = focused->getParentComponent()->findChildWithID ("focusMark");
            ASSERT_NE (mark, nullptr) << visited[visited.size() - 1];
            EXPECT_TRUE (mark->isVisible()) << visited[visited.size() - 1];
            EXPECT_EQ (mark->getBounds(), kvl::FocusMark::outlineAround (focused->getBounds())) << visited[visited.size() - 1];
        }

        // Every step once, then round to the first again: nothing holds the focus.
        EXPECT_EQ (visited.joinIntoString (" "), (expected.joinIntoString (" ") + " " + expected[0]));

        // Shift+Tab goes back the same way.
        kvl::test::pressKey (*view, juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
        EXPECT_EQ (stepName (*view, juce::Component::getCurrentlyFocusedComponent()), expected[expected.size() - 1]);
    }
}

TEST (KeyboardWalk, OnScreenSpaceAndReturnPressTheFocusedButton)
{
    const std::pair<juce::KeyPress, const char*> keys[] = {
        { juce::KeyPress (juce::KeyPress::spaceKey), "space" },
        { juce::KeyPress (juce::KeyPress::returnKey), "return" },
    };

    for (const auto& [key, name] : keys)
    {
        SCOPED_TRACE (name);
        kvl::test::ViewSurroundings surroundings ("en_US.UTF-8");
        auto view = kvl::test::viewOnScreen();

        if (view == nullptr)
            GTEST_SKIP() << "the keyboard focus exists only for windows on a display";

        kvl::test::allScreens()[3].show (*view); // my library
        ASSERT_TRUE (kvl::test::focusOn (child<juce::Component> (*view, "freeTab")));
        kvl::test::pressKey (*view, key);
        EXPECT_EQ (child<juce::Component> (*view, "rowsViewport").getTitle(), "Free and demos");

        // The settings open from the gear and the focus moves inside them.
        ASSERT_TRUE (kvl::test::focusOn (child<juce::Component> (*view, "gearButton")));
        kvl::test::pressKey (*view, key);
        EXPECT_TRUE (view->isSettingsOpen());
        kvl::test::pressKey (*view, juce::KeyPress (juce::KeyPress::tabKey));
        auto& panel = child<juce::Component> (*view, "settingsPanel");
        EXPECT_TRUE (panel.isParentOf (juce::Component::getCurrentlyFocusedComponent()) || juce::Component::getCurrentlyFocusedComponent() == &child<juce::Component> (*view, "gearButton"));
        kvl::test::pressKey (*view, juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_FALSE (view->isSettingsOpen());
    }
}
