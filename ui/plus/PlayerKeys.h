#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl::plus
{
/** What a key does in the player window, wherever the focus is in it. */
enum class PlayerKey
{
    none,
    playPause, // Space (a focused button is pressed instead)
    back, // Left: 5 seconds back
    forward, // Right: 5 seconds on
    louder, // Up
    quieter, // Down
    fullScreen, // F
    close // Escape: leaves full screen, else closes the window
};

PlayerKey playerKeyFor (const juce::KeyPress& key);

/** How far Left and Right move, in seconds, and Up and Down the volume. */
inline constexpr double playerSkipSeconds = 5.0;
inline constexpr double playerVolumeStep = 0.05;
} // namespace kvl::plus
