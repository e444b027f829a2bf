#include "ui/plus/PlayerWindow.h"

#include "ui/FocusMark.h"
#include "ui/Palette.h"
#include "ui/plus/PlayerContent.h"
#include "ui/plus/PlayerKeys.h"

namespace kvl::plus
{
PlayerWindow::PlayerWindow (const juce::String& title, std::shared_ptr<MediaSource> source, bool spanish)
    : juce::DocumentWindow (title, palette::bg, juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);

    auto player = std::make_unique<PlayerContent> (std::move (source), spanish);
    player->fullScreenRequest = [this]
    { setFullScreen (! isFullScreen()); };
    auto* started = player.get();
    setContentOwned (player.release(), true);

    // The keyboard goes to the content, which holds it for the player's keys.
    setWantsKeyboardFocus (false);
    focusMark = std::make_unique<FocusMark> (*this);

    setResizable (true, false);
    setResizeLimits (680, 440, 3840, 2160);
    centreWithSize (1000, 680);
    setVisible (true);
    started->start();
}

PlayerWindow::~PlayerWindow()
{
    focusMark.reset();
    clearContentComponent();
}

void PlayerWindow::closeButtonPressed()
{
    if (auto* player = getContentComponent())
        player->setVisible (false);

    clearContentComponent();
    setVisible (false);
}

bool PlayerWindow::keyPressed (const juce::KeyPress& key)
{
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
