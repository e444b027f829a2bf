#pragma once

#include "plus/VideoCatalog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvl::plus
{
/** One video of the PLUS section: thumbnail (or a play triangle), title,
    description, categories, duration and a play button. 204 pixels high,
    the last 12 being the gap to the next card. The thumbnail machinery
    finds cards by their "videoId" property. */
class VideoCard : public juce::Component
{
public:
    VideoCard (Video video, juce::Image thumbnail, bool spanish, std::function<void()> onPlay);

    void setThumbnail (juce::Image image);
    const juce::Image& getThumbnail() const { return thumbnail; }
    const Video& getVideo() const { return video; }

    juce::TextButton playButton;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int height = 204;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    Video video;
    juce::Image thumbnail;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoCard)
};
} // namespace kvl::plus
