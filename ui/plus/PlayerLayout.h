#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvl::plus
{
/** Where the player window's parts go: the video above a control bar of at
    most 96 pixels with the seek bar and time on its first row and play,
    volume and full screen on its second. Every size stays at zero or more
    however small the bounds. */
struct PlayerLayout
{
    juce::Rectangle<int> video, status, retry;
    juce::Rectangle<int> seekBar, timeText;
    juce::Rectangle<int> playButton, volumeText, volumeSlider, fullScreenButton;
};

PlayerLayout playerLayout (juce::Rectangle<int> bounds);

/** The height of the control bar along the bottom. */
constexpr int playerBarHeight = 96;
} // namespace kvl::plus
