/*
 * Splits the player window's bounds into the rectangles its parts take. The control bar takes the
 * bottom playerBarHeight pixels, or less in a shorter window, and the video fills the rest. Inside
 * the bar, a 16-pixel margin leaves a seek row on top and a button row at the bottom.
 */
#include "ui/plus/PlayerLayout.h"

namespace kvl::plus
{
PlayerLayout playerLayout (juce::Rectangle<int> bounds)
{
    PlayerLayout layout;
    // Example: bounds of 1000 by 680 give a bar of 96, a video area of 1000 by 584, and an inner
    // area of 968 by 80 starting 8 below the video.
    const auto bar = juce::jmin (bounds.getHeight(), playerBarHeight);
    layout.video = bounds.withHeight (bounds.getHeight() - bar);
    layout.status = layout.video.reduced (50);
    layout.retry = juce::Rectangle<int> (140, 30).withCentre (layout.video.getCentre()).withY (layout.video.getBottom() - 70);

    auto area = juce::Rectangle<int> (bounds.getX() + 16,
                                      layout.video.getBottom() + 8,
                                      juce::jmax (0, bounds.getWidth() - 32),
                                      juce::jmax (0, bar - 16));

    auto firstRow = area.removeFromTop (juce::jmin (area.getHeight(), 26));
    // The seek bar leaves 145 pixels at the right: 140 for the time text and a 5-pixel gap.
    layout.seekBar = firstRow.withWidth (juce::jmax (0, firstRow.getWidth() - 145));
    layout.timeText = firstRow.removeFromRight (140);

    auto secondRow = area.removeFromBottom (juce::jmin (area.getHeight(), 36));
    layout.playButton = secondRow.removeFromLeft (110);
    secondRow.removeFromLeft (20);
    layout.volumeText = secondRow.removeFromLeft (70);
    layout.volumeSlider = secondRow.removeFromLeft (160);
    layout.fullScreenButton = secondRow.removeFromRight (180);
    return layout;
}
} // namespace kvl::plus
