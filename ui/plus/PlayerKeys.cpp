/*
 * Maps key presses to player actions and carries them out on the player content. playerKeyFor
 * looks the key up in a fixed table, and PlayerContent::keyPressed switches on the result: Space
 * goes to a focused button first, Left and Right skip, Up and Down step the volume slider, and F
 * asks for full screen. Escape is left unhandled so it travels up to the window.
 */
#include "ui/plus/PlayerKeys.h"

#include "ui/KeyShortcuts.h"
#include "ui/plus/PlayerContent.h"

#include <algorithm>
#include <cmath>

namespace kvl::plus
{
PlayerKey playerKeyFor (const juce::KeyPress& key)
{
    using K = juce::KeyPress;
    // Matching uses KeyPress equality, which also compares modifiers, so Left with Shift held maps
    // to none.
    const std::pair<K, PlayerKey> keys[] = {
        { K (K::spaceKey), PlayerKey::playPause },
        { K (K::leftKey), PlayerKey::back },
        { K (K::rightKey), PlayerKey::forward },
        { K (K::upKey), PlayerKey::louder },
        { K (K::downKey), PlayerKey::quieter },
        { K ('f'), PlayerKey::fullScreen },
        { K (K::escapeKey), PlayerKey::close },
    };

    for (const auto& [k, what] : keys)
        if (key == k)
            return what;

    return PlayerKey::none;
}

bool PlayerContent::keyPressed (const juce::KeyPress& key)
{
    switch (playerKeyFor (key))
    {
        case PlayerKey::playPause:
            if (! pressFocusedButton())
                playClicked();

            return true;

        case PlayerKey::back:
        case PlayerKey::forward:
            // playerKeyFor is asked again to tell apart the two keys that share this case; Left
            // gives -5 seconds.
            skip (playerKeyFor (key) == PlayerKey::back ? -playerSkipSeconds : playerSkipSeconds);
            return true;

        case PlayerKey::louder:
        case PlayerKey::quieter:
            // The synchronous notification runs the slider's listeners before this returns.
            volumeSlider.setValue (volumeSlider.getValue() + (playerKeyFor (key) == PlayerKey::louder ? playerVolumeStep : -playerVolumeStep),
                                   juce::sendNotificationSync);
            return true;

        case PlayerKey::fullScreen:
            if (fullScreenRequest)
                fullScreenRequest();

            return true;

        // Returning false passes Escape up to PlayerWindow::keyPressed.
        case PlayerKey::close: // the window's own
        case PlayerKey::none:
            break;
    }

    return false;
}

void PlayerContent::skip (double seconds)
{
    if (! ready)
        return;

    const auto length = video.duration();
    auto to = video.position() + seconds;

    // With an unknown or infinite duration only the lower clamp applies: at 2 s, Left seeks to
    // max(0, -3) = 0.
    if (std::isfinite (length) && length > 0.0)
        to = std::min (to, length);

    video.seek (std::max (0.0, to));
}
} // namespace kvl::plus
