/*
 * Builds each screen of the main view for tests by clicking its buttons and feeding fixed results
 * through the view's run method in place of the network. Each helper waits until the view is no
 * longer busy, so the following step sees the finished screen. allScreens lists the screens in a
 * fixed order that other tests index into. The remaining helpers put the view in a real window and
 * send it keys and focus, retrying while the window manager settles.
 */
#include "Screens.h"

#include "platform/Display.h"

namespace kvl::test
{
// The job ignores the client and returns the given result; ASSERT_TRUE only leaves this helper on
// a timeout, it does not stop the caller.
void applyResult (MainComponent& view, MainComponent::Result result)
{
    view.run ("...", [result] (ApiClient&)
              { return result; });
    ASSERT_TRUE (pumpUntil ([&view]
                            { return ! view.isBusy(); }));
}

std::vector<LibraryEntry> accountEntries()
{
    // Two owned products, the first at 3.0.19 in the catalog.
    auto entries = MainComponent::collect (json (R"({"products":[
        {"slug":"tavrin-velmira","name":"Velmira","kind":"full","owned":true,"current_version_macos":"3.0.19","release_notes":"New presets."},
        {"slug":"drumforge_pro","name":"Drumforge","kind":"full","owned":true,"current_version_macos":"1.0.54"}]})"));

    for (auto& entry : entries)
        if (entry.product.slug == "tavrin-velmira")
            entry.installations = { installation ("AU", "3.0.18", "/Library/Audio/Plug-Ins/Components/Velmira.component"),
                                    installation ("VST3", "3.0.18", "/Library/Audio/Plug-Ins/VST3/Velmira.vst3") };

    return entries;
}

void chooseLanguage (MainComponent& view, int languageId)
{
    // Sync notification makes the view react to the language change before this call returns.
    child<juce::ComboBox> (view, "languageBox").setSelectedId (languageId, juce::sendNotificationSync);
}

namespace
{
    void click (MainComponent& view, const char* id)
    {
        child<juce::Button> (view, id).triggerClick();
        // A short pump first lets the messages posted by the click be handled before the busy
        // check.
        pumpFor (20);
        ASSERT_TRUE (pumpUntil ([&view]
                                { return ! view.isBusy(); }));
    }

    void signInWithEntries (MainComponent& view)
    {
        signInWithSession (view);
        MainComponent::Result result;
        result.signedIn = true;
        result.entries = accountEntries();
        result.json = object ({ { "email", "producer@tavrin.test" } });
        applyResult (view, result);
    }

    MainComponent::Result clubResult()
    {
        MainComponent::Result result;
        result.signedIn = true;
        result.clubLoaded = true;
        // Prices are in minor units: 999 and 1499 per month, tax included.
        result.clubState = json (R"({"available":true,"plan":"plus","status":"active",
            "products":["tavrin-velmira","drumforge_pro","tavrin-kvl-orvane"],
            "plans":[{"plan":"club","price_minor":999,"currency":"EUR","interval":"month","tax_included":true},
                     {"plan":"plus","price_minor":1499,"currency":"EUR","interval":"month","tax_included":true}]})");
        return result;
    }

    MainComponent::Result plusResult()
    {
        MainComponent::Result result;
        result.signedIn = true;
        result.plusLoaded = true;

        for (int i = 1; i <= 3; ++i)
        {
            PlusItem item;
            // The id is i in hex padded to 24 characters; durations come out as 30, 60 and 90
            // seconds.
            item.video.id = juce::String::toHexString (i).paddedLeft ('0', 24);
            item.video.title = "Drumforge: patterns " + juce::String (i);
            item.video.description = "Building grooves from the pattern browser.";
            item.video.categories = { "Drumforge", "Tutorials" };
            item.video.durationSeconds = 30.0 * i;
            result.plusItems.push_back (item);
        }

        return result;
    }
} // namespace

// Each entry starts from a freshly made view; the order is fixed because tests pick screens by
// index.
std::vector<Screen> allScreens()
{
    return {
        { "sign-in with a password", [] (MainComponent&) {} },
        { "sign-in with an e-mail code", [] (MainComponent& v)
          { click (v, "modeButton"); } },
        { "free and demos, signed out", [] (MainComponent& v)
          { click (v, "freeTab"); } },
        { "my library", [] (MainComponent& v)
          { signInWithEntries (v); } },
        { "free and demos", [] (MainComponent& v)
          {
              signInWithEntries (v);
              click (v, "freeTab");
          } },
        { "club", [] (MainComponent& v)
          {
              signInWithEntries (v);
              click (v, "clubTab");
              applyResult (v, clubResult());
          } },
        { "plus", [] (MainComponent& v)
          {
              signInWithEntries (v);
              click (v, "plusTab");
              applyResult (v, plusResult());
          } },
        { "settings", [] (MainComponent& v)
          {
              signInWithEntries (v);
              click (v, "gearButton");
          } },
    };
}

void pressKey (juce::Component& window, const juce::KeyPress& key)
{
    // With a window the key takes the path a real key press takes; without one it goes straight to
    // the focused component.
    if (auto* peer = window.getPeer())
        peer->handleKeyPress (key);
    else if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->keyPressed (key);

    // Lets work posted by the key run before the caller checks the result.
    pumpFor (30);
}

std::unique_ptr<MainComponent> viewOnScreen()
{
    // Null without a display; callers skip their checks in that case.
    if (! platform::displayAvailable())
        return nullptr;

    auto view = std::make_unique<MainComponent> (false);
    view->setVisible (true);
    view->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    pumpUntil ([&view]
               { return view->isShowing(); });

    // Each time the window manager activates the window, the window hands
    // the focus back to the control it had when it was last deactivated,
    // wherever the test has put it meanwhile: wait until the activation has
    // come and the window manager has settled (it may deactivate and
    // activate a new window more than once).
    view->toFront (false);
    pumpUntil ([&view]
               { return view->hasKeyboardFocus (true); },
               3000);
    pumpFor (1000);
    focusOn (*view);
    return view;
}

// Tries up to 10 times to take the focus and keep it for 300 ms; returns false if it never stays,
// after at most about 33 seconds.
bool focusOn (juce::Component& c)
{
    // The window's own focus may still come and go as the window manager
    // settles it, each time handing the focus back to the window's content:
    // the focus counts once it stayed for a while.
    for (int tries = 0; tries < 10; ++tries)
    {
        pumpUntil ([&c]
                   {
                       if (! c.hasKeyboardFocus (false))
                           c.grabKeyboardFocus();

                       return c.hasKeyboardFocus (false); },
                   3000);
        pumpFor (300);

        // Checked after the 300 ms pause, so a focus that was taken and then handed back does not
        // count.
        if (c.hasKeyboardFocus (false))
            return true;
    }

    return false;
}
} // namespace kvl::test
