#pragma once

#include "platform/VideoPlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kvl::plus
{
/** Whether a video of `duration` seconds (0 or not finite: unknown) is at
    its end at `position`, to within a tenth of a second. Told by the
    position, not by the engine's end event, so that the end looks the same
    whatever happened to the window or the stream before. */
bool atEndOfVideo (double position, double duration);

/** The view that shows and plays a video in the player window: a thin face
    over the platform's playback component, which opens the address (the
    local relay's) by itself. Completions reach onLoaded only for the latest
    load: a later load or a close makes earlier ones stale. Message thread
    only. */
class NativeVideo : public juce::Component
{
public:
    NativeVideo();
    ~NativeVideo() override;

    /** Once per completed load, with whether it opened. May be empty. */
    std::function<void (bool ok)> onLoaded;

    /** A playback error of an open video. May be empty. */
    std::function<void()> onFailure;

    void load (const juce::URL& url);
    void close();
    void play();
    void pause();
    void seek (double seconds);
    void volume (double level);
    double duration() const;
    double position() const;

    /** Playing and not yet at the end. */
    bool playing() const;

    bool atEnd() const;

    void resized() override;

private:
    int loadGeneration = 0;
    std::unique_ptr<platform::VideoPlayer> inner;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NativeVideo)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeVideo)
};
} // namespace kvl::plus
