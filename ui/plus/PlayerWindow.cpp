/*
 * Builds the desktop window around a PlayerContent. The constructor gives the content a full
 * screen callback and hands it to the window to own. It then sizes the window, centres it on the
 * chosen screen, shows it, and only then starts playback. Closing hides and destroys the content,
 * and Escape is handled at window level because the content passes it on.
 */
#include "ui/plus/PlayerWindow.h"

#include "ui/FocusMark.h"
#include "ui/Palette.h"
#include "ui/plus/PlayerContent.h"
#include "ui/plus/PlayerKeys.h"

namespace kvl::plus
{
namespace
{
    /** The user area of the screen showing most of `component` (the main
        screen without one). */
    juce::Rectangle<int> screenArea (const juce::Component* component)
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = component != nullptr ? displays.getDisplayForRect (component->getScreenBounds())
                                                   : displays.getPrimaryDisplay();
        // With no matching display, the fallback rectangle at the origin is used, so the window
        // centres on (500, 340).
        return display != nullptr ? display->userArea : juce::Rectangle<int> (1000, 680);
    }
} // namespace

PlayerWindow::PlayerWindow (const juce::String& title, std::shared_ptr<MediaSource> source, bool spanish, const juce::Component* askedFrom)
    : juce::DocumentWindow (title, palette::bg, juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);

    auto player = std::make_unique<PlayerContent> (std::move (source), spanish);
    // The lambda captures this; the window outlives its content because the destructor clears the
    // content.
    player->fullScreenRequest = [this]
    { setFullScreen (! isFullScreen()); };
    // Raw pointer kept before ownership passes to the window, used to start playback once the
    // window is shown.
    auto* started = player.get();
    setContentOwned (player.release(), true);

    // The keyboard goes to the content, which holds it for the player's keys.
    setWantsKeyboardFocus (false);
    focusMark = std::make_unique<FocusMark> (*this);

    setResizable (true, false);
    setBounds (juce::Rectangle<int> (1000, 680).withCentre (screenArea (askedFrom).getCentre()));
    setVisible (true);
    toFront (true);
    // Playback starts last, after the window is visible and in front.
    started->start();
}

PlayerWindow::~PlayerWindow()
{
    focusMark.reset();
    clearContentComponent();
}

void PlayerWindow::closeButtonPressed()
{
    // After hiding and clearing, content() returns null while the object itself stays with its
    // owner.
    if (auto* player = getContentComponent())
        player->setVisible (false);

    clearContentComponent();
    setVisible (false);
}

bool PlayerWindow::keyPressed (const juce::KeyPress& key)
{
    // Every key but Escape goes to DocumentWindow's default handling.
    if (playerKeyFor (key) != PlayerKey::close)
        return juce::DocumentWindow::keyPressed (key);

    if (isFullScreen())
        setFullScreen (false);
    else
        closeButtonPressed();

    return true;
}

PlayerContent* PlayerWindow::content() const
{
    return dynamic_cast<PlayerContent*> (getContentComponent());
}
} // namespace kvl::plus
