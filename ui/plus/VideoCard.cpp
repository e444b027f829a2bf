/*
 * Draws one PLUS video card and owns its play button. The constructor stores the video and image
 * and tags the component with rowHeight and videoId properties for the list and the thumbnail
 * scan. It also wires the play button to the given callback. paint lays out the frame, the
 * thumbnail or a placeholder triangle, the texts and a duration badge at fixed coordinates, and
 * the accessibility handler reads the same texts.
 */
#include "ui/plus/VideoCard.h"

#include "platform/Bilingual.h"
#include "plus/PlusText.h"
#include "ui/Accessibility.h"
#include "ui/Palette.h"
#include "ui/TextLabel.h"

namespace kvl::plus
{
namespace
{
    const juce::Colour cardFill { 0xff161c22 };
    const juce::Colour frameFill { 0xff0b1015 };
    const juce::Colour placeholder { 0xff44515e };
    const juce::Colour description { 0xffb0bbc5 };
    const juce::Colour categoryText { 0xffff985d };
} // namespace

VideoCard::VideoCard (Video shown, juce::Image image, bool spanish, std::function<void()> onPlay)
    : video (std::move (shown)),
      thumbnail (std::move (image))
{
    getProperties().set ("rowHeight", height);
    getProperties().set ("videoId", video.id);

    playButton.setButtonText (platform::bilingual (spanish, "REPRODUCIR", "PLAY"));
    playButton.setColour (juce::TextButton::buttonColourId, palette::accent);
    playButton.setColour (juce::TextButton::textColourOffId, palette::bg);
    playButton.setComponentID ("play");
    // The section's callback posts the real work with callAsync, because starting playback
    // rebuilds the cards and destroys this button.
    playButton.onClick = std::move (onPlay);
    addAndMakeVisible (playButton);
    nameButtonsFor (*this, video.title);
}

void VideoCard::setThumbnail (juce::Image image)
{
    thumbnail = std::move (image);
    // Repainting shows the new image at once, or the placeholder again when the section passes a
    // null image on eviction.
    repaint();
}

void VideoCard::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    g.setColour (cardFill);
    // The card is drawn 192 high whatever the component's height, leaving the rest of the
    // 204-pixel row empty.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, 192.0f, 12.0f);
    g.setColour (palette::border);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, 191.0f, 12.0f, 1.0f);

    // The thumbnail frame is 236 by 133 at (18, 26), close to 16:9.
    const juce::Rectangle<float> frame (18.0f, 26.0f, 236.0f, 133.0f);
    g.setColour (frameFill);
    g.fillRoundedRectangle (frame, 8.0f);

    if (thumbnail.isValid())
    {
        // The image is centred and only ever shrunk, keeping its proportions, so a small image
        // keeps its size inside the dark frame.
        g.drawImage (thumbnail, frame, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
    else
    {
        juce::Path triangle;
        // The triangle spans x 125 to 160 and y 70 to 111, around the frame's centre at (136,
        // 92.5).
        triangle.addTriangle (125.0f, 70.0f, 125.0f, 111.0f, 160.0f, 90.0f);
        g.setColour (placeholder);
        g.fillPath (triangle);
    }

    // Text widths follow the card width: at 800 wide the title gets 500 pixels and the categories
    // 340, ending before the play button at x 634.
    label (g, video.title, { 276, 22, w - 300, 46 }, 21.0f, palette::text, true);
    label (g, video.description, { 276, 75, w - 300, 54 }, 13.0f, description, false);
    label (g, video.categories.joinIntoString (juce::String::fromUTF8 (" · ")), { 276, 146, w - 460, 36 }, 12.0f, categoryText, false);

    // The badge is drawn only when durationText gives text, over the bottom right of the frame.
    if (const auto duration = durationText (video.durationSeconds); duration.isNotEmpty())
    {
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.fillRoundedRectangle (198.0f, 131.0f, 48.0f, 22.0f, 5.0f);
        label (g, duration, { 204, 131, 40, 22 }, 11.0f, juce::Colours::white, true);
    }

    label (g, "CLUB PLUS", { 22, 166, 210, 22 }, 10.0f, palette::accent, true);
}

void VideoCard::resized()
{
    // Pinned 24 pixels from the right edge, level with the categories row.
    playButton.setBounds (getWidth() - 166, 150, 142, 32);
}

std::unique_ptr<juce::AccessibilityHandler> VideoCard::createAccessibilityHandler()
{
    // Names the card by its title and describes it with the description, categories and duration
    // that paint also draws.
    return paintedTextHandler (
        *this, juce::AccessibilityRole::group, [this]
        { return video.title; },
        [this]
        { return sentences ({ video.description, video.categories.joinIntoString (", "), durationText (video.durationSeconds) }); });
}
} // namespace kvl::plus
