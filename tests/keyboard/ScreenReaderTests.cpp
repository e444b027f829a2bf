/*
 * Checks what a screen reader can learn from the interface: every shown control on every screen,
 * and on the video player, must have a non-empty accessibility title in both languages. A
 * recursive walk over the children collects the controls without a title, each named by its path
 * of ids. Cards and buttons on the library screen must state their product, state and action, and
 * the progress bar must expose a value. The status line must announce each new text once. The
 * screen-based tests need a real window on a display and are skipped when there is none.
 */
#include "Screens.h"
#include "plus/MediaSource.h"
#include "ui/StatusLine.h"
#include "ui/plus/PlayerContent.h"

using kvl::test::child;
using kvl::test::pumpUntil;

namespace
{
/** What a screen reader can tell the user of a control: the title its
    handler gives, or nothing when it has no handler. */
juce::String spokenTitle (juce::Component& c)
{
    // Trimming makes a title of only spaces count as no title.
    auto* handler = c.getAccessibilityHandler();
    return handler != nullptr ? handler->getTitle().trim() : juce::String();
}

/** A control is what the keyboard or the mouse can press or change. */
bool isControl (juce::Component& c)
{
    // Any focusable component counts, plus buttons, sliders and combo boxes, which the mouse can
    // use even when they take no keyboard focus.
    return c.getWantsKeyboardFocus() || dynamic_cast<juce::Button*> (&c) != nullptr
           || dynamic_cast<juce::Slider*> (&c) != nullptr || dynamic_cast<juce::ComboBox*> (&c) != nullptr;
}

/** Every shown control below parent that a screen reader cannot name, by
    its path of ids (or class names). */
void unnamedControls (juce::Component& parent, const juce::String& path, juce::StringArray& found)
{
    for (auto* c : parent.getChildren())
    {
        // Skipping a hidden child also skips everything below it, since the recursion further down
        // is never reached.
        if (! c->isVisible())
            continue;

        // A component without an id is named by its runtime type name, whose exact form depends on
        // the standard library in use.
        const auto id = c->getComponentID().isNotEmpty() ? c->getComponentID() : juce::String (typeid (*c).name());
        const auto here = path + "/" + id;

        if (isControl (*c) && spokenTitle (*c).isEmpty())
            found.add (here);

        unnamedControls (*c, here, found);
    }
}

juce::StringArray unnamedControls (juce::Component& top)
{
    juce::StringArray found;

    // The top component is not among its own children, so it is checked separately here.
    if (top.getWantsKeyboardFocus() && spokenTitle (top).isEmpty())
        found.add ("(the window's content)");

    // The path starts empty, so entries read like "/parentId/childId".
    unnamedControls (top, {}, found);
    return found;
}

/** A player for a video that is never started: its controls as they are
    while it prepares. */
std::unique_ptr<kvl::plus::PlayerContent> playerOnScreen (bool spanish)
{
    // No call here starts playback, so the player shows the controls it has while it prepares.
    auto source = std::make_shared<kvl::plus::MediaSource> ("http://127.0.0.1:9/wp-json/kvl-center/v1", "000000000000000000000001", spanish);
    auto player = std::make_unique<kvl::plus::PlayerContent> (source, spanish);
    player->setVisible (true);
    player->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    // Waits until the player is really on screen, because the accessibility handlers are checked
    // only after that.
    pumpUntil ([&player]
               { return player->isShowing(); });
    return player;
}
} // namespace

TEST (ScreenReaders, EveryControlOfEveryScreenAndThePlayerHasATitleInBothLanguages)
{
    for (const auto* language : { "es_ES.UTF-8", "en_US.UTF-8" })
    {
        SCOPED_TRACE (language);

        for (const auto& screen : kvl::test::allScreens())
        {
            SCOPED_TRACE (screen.name);
            kvl::test::ViewSurroundings surroundings (language);
            auto view = kvl::test::viewOnScreen();

            // GTEST_SKIP ends the whole test body, so the remaining languages and the player are
            // skipped too.
            if (view == nullptr)
                GTEST_SKIP() << "screen-reader handlers exist only for windows on a display";

            screen.show (*view);
            EXPECT_EQ (unnamedControls (*view).joinIntoString ("\n"), "");
        }

        // The player takes a flag instead of a locale: any locale starting with "es" selects
        // Spanish.
        const auto player = playerOnScreen (juce::String (language).startsWith ("es"));
        EXPECT_EQ (unnamedControls (*player).joinIntoString ("\n"), "") << "the player";
    }
}

TEST (ScreenReaders, CardsSayTheirStateAndButtonsTheirActionAndProduct)
{
    const struct
    {
        const char* language;
        const char *velmira, *drumforge, *installDrumforge, *progress;
    } cases[] = {
        { "en_US.UTF-8", "Velmira, installed 3.0.18, update to 3.0.19 available", "Drumforge, not installed, 1.0.54 available", "Install Drumforge", "Installation progress" },
        { "es_ES.UTF-8", "Velmira, instalado 3.0.18, actualización a 3.0.19 disponible", "Drumforge, no instalado, 1.0.54 disponible", "Instalar Drumforge", "Progreso de la instalación" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.language);
        kvl::test::ViewSurroundings surroundings (c.language);
        auto view = kvl::test::viewOnScreen();

        if (view == nullptr)
            GTEST_SKIP() << "screen-reader handlers exist only for windows on a display";

        // Relies on the order of allScreens(), where index 3 builds the library screen.
        kvl::test::allScreens()[3].show (*view); // my library
        auto& rows = child<juce::Component> (*view, "rowsContent");
        auto& velmira = child<juce::Component> (rows, "tavrin-velmira");
        auto& drumforge = child<juce::Component> (rows, "drumforge_pro");

        // The expected texts are UTF-8 literals with accented letters, so they are read as UTF-8
        // before comparing.
        EXPECT_EQ (spokenTitle (velmira), juce::CharPointer_UTF8 (c.velmira));
        EXPECT_EQ (spokenTitle (drumforge), juce::CharPointer_UTF8 (c.drumforge));
        // A card is a group, so its title is read before the controls inside it.
        EXPECT_EQ (velmira.getAccessibilityHandler()->getRole(), juce::AccessibilityRole::group);
        EXPECT_EQ (spokenTitle (child<juce::Component> (drumforge, "install")), juce::CharPointer_UTF8 (c.installDrumforge));

        // Progress reads as a value, not as painted stripes.
        auto& progress = child<juce::Component> (*view, "progressBar");
        auto* handler = progress.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getTitle(), juce::CharPointer_UTF8 (c.progress));
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::progressBar);
        // A value interface lets a screen reader report the progress as a number.
        EXPECT_NE (handler->getValueInterface(), nullptr);
    }
}

TEST (ScreenReaders, TheStatusLineAnnouncesEveryNewTextOnce)
{
    kvl::test::ViewSurroundings surroundings ("en_US.UTF-8");
    kvl::MainComponent view (false);
    auto& status = child<kvl::StatusLine> (view, "statusLabel");
    juce::StringArray announced;
    // Replaces the spoken announcement with a recorder, so the test sees exactly what would have
    // been said.
    status.announce = [&announced] (const juce::String& text)
    { announced.add (text); };

    // run shows the busy text while the job runs and then the result's message, so two
    // announcements are expected.
    view.run ("Syncing library...", [] (kvl::ApiClient&)
              {
                  kvl::MainComponent::Result result;
                  result.message = "Library up to date";
                  return result; });
    ASSERT_TRUE (pumpUntil ([&view]
                            { return ! view.isBusy(); }));

    // The same text again, and no text, say nothing new.
    status.setText ("Library up to date", juce::dontSendNotification);
    status.setText ({}, juce::dontSendNotification);

    // Repeating the last text and clearing the line add nothing, so the two announcements from the
    // job are all there is.
    EXPECT_EQ (announced.joinIntoString (" | "), "Syncing library... | Library up to date");
}
