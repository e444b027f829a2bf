#include "ui/plus/PlayerWindow.h"

#include "ui/Palette.h"
#include "ui/plus/PlayerContent.h"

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

    setResizable (true, false);
    setResizeLimits (680, 440, 3840, 2160);
    centreWithSize (1000, 680);
    setVisible (true);
    started->start();
}

PlayerWindow::~PlayerWindow()
{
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
    if (key == juce::KeyPress::escapeKey && isFullScreen())
    {
        setFullScreen (false);
        return true;
    }

    return juce::DocumentWindow::keyPressed (key);
}

PlayerContent* PlayerWindow::content() const
{
    return dynamic_cast<PlayerContent*> (getContentComponent());
}
} // namespace kvl::plus
