/*
 * Checks playerLayout against exact rectangles at two sizes, then checks that no part gets a
 * negative size across a grid of small sizes.
 */
#include "ui/plus/PlayerLayout.h"

#include <gtest/gtest.h>

using juce::Rectangle;
using kvl::plus::playerLayout;

namespace
{
struct Expected
{
    int width, height;
    Rectangle<int> video, status, retry, seekBar, timeText, playButton, volumeText, volumeSlider, fullScreenButton;
};

TEST (PlayerLayout, PlacesEveryPartAtTheOpeningAndTheMinimumSize)
{
    // In both rows the video takes all but the bottom 96 pixels, the seek bar sits 8 below it, the
    // control row starts 44 above the bottom, and the retry button is centred: (1000 - 140) / 2 =
    // 430.
    const Expected table[] = {
        { 1000, 680, { 0, 0, 1000, 584 }, { 50, 50, 900, 484 }, { 430, 514, 140, 30 }, { 16, 592, 823, 26 }, { 844, 592, 140, 26 }, { 16, 636, 110, 36 }, { 146, 636, 70, 36 }, { 216, 636, 160, 36 }, { 804, 636, 180, 36 } },
        { 680, 440, { 0, 0, 680, 344 }, { 50, 50, 580, 244 }, { 270, 274, 140, 30 }, { 16, 352, 503, 26 }, { 524, 352, 140, 26 }, { 16, 396, 110, 36 }, { 146, 396, 70, 36 }, { 216, 396, 160, 36 }, { 484, 396, 180, 36 } },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.width) + " x " + juce::String (row.height));
        const auto layout = playerLayout ({ row.width, row.height });
        EXPECT_EQ (layout.video, row.video);
        EXPECT_EQ (layout.status, row.status);
        EXPECT_EQ (layout.retry, row.retry);
        EXPECT_EQ (layout.seekBar, row.seekBar);
        EXPECT_EQ (layout.timeText, row.timeText);
        EXPECT_EQ (layout.playButton, row.playButton);
        EXPECT_EQ (layout.volumeText, row.volumeText);
        EXPECT_EQ (layout.volumeSlider, row.volumeSlider);
        EXPECT_EQ (layout.fullScreenButton, row.fullScreenButton);
    }
}

TEST (PlayerLayout, NoPartGetsANegativeSizeHoweverSmall)
{
    // Steps of 9 and 7 cover sizes from 0 × 0 up to 720 × 476, well below the minimum.
    for (int width = 0; width <= 720; width += 9)
        for (int height = 0; height <= 480; height += 7)
        {
            const auto layout = playerLayout ({ width, height });

            for (const auto& part : { layout.video, layout.status, layout.retry, layout.seekBar, layout.timeText, layout.playButton, layout.volumeText, layout.volumeSlider, layout.fullScreenButton })
                ASSERT_TRUE (part.getWidth() >= 0 && part.getHeight() >= 0) << width << " x " << height << ": " << part.toString();
        }
}
} // namespace
