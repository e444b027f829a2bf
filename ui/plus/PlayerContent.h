#pragma once

#include "plus/MediaRelay.h"
#include "plus/MediaSource.h"
#include "plus/StoppableTask.h"
#include "ui/CenterLook.h"
#include "ui/KeyShortcuts.h"
#include "ui/plus/NativeVideo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kvl::plus
{
/** The player window's content: the video view, a control bar, the status
    text with a retry button, and what connects a prepared media source to a
    loopback relay and watches both (the relay's failures every tick, the
    source with a probe every 15 seconds). Message thread only; the probe
    and the retry run on a thread the content owns (stopped and joined when
    it goes) and come back through a weak reference. */
class PlayerContent : public juce::Component,
                      public juce::Timer
{
public:
    PlayerContent (std::shared_ptr<MediaSource> source, bool spanish);
    ~PlayerContent() override;

    /** Set by the window: toggles its full-screen state. */
    std::function<void()> fullScreenRequest;

    /** Begins (or begins again) a playback attempt through a new relay. */
    void start();

    /** Points the video view at the current relay. */
    void load();

    /** Shows the failure display (only the first failure until a retry). */
    void failed (bool accessProblem, juce::String message);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** The player's keys (PlayerKeys.h); the sliders hand theirs here first,
        so the arrows do the same wherever the focus is. */
    bool keyPressed (const juce::KeyPress& key) override;

    bool isReady() const { return ready; }
    bool isBusy() const { return busy; }
    bool hasFailed() const { return failedShown; }
    bool isPlaying() const { return ready && video.playing(); }
    juce::String statusText() const { return status.isVisible() ? status.getText() : juce::String(); }

private:
    juce::String text (const char* es, const char* en) const;
    void playClicked();
    void seekToBar();
    void retry();
    void loaded (bool ok);
    void probe();
    void skip (double seconds);
    void describeControls();

    /** Runs work on the content's own thread; done gets its result on the
        message thread while the content exists. */
    void inBackground (std::function<juce::Result (MediaSource&, const StopTest&)> work,
                       std::function<void (PlayerContent&, juce::Result)> done);

    std::shared_ptr<MediaSource> source;
    std::unique_ptr<MediaRelay> relay;
    CenterLook look;
    NativeVideo video;
    juce::TextButton playButton, retryButton, fullScreenButton;
    juce::Slider seekBar { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Slider volumeSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Label status, timeText, volumeText;
    KeyHook sliderKeys { [this] (const juce::KeyPress& key)
                         { return keyPressed (key); } };
    const bool spanish;
    bool ready = false;
    bool busy = false;
    bool failedShown = false;
    int ticks = 0;
    StoppableTask worker; // its work holds the source and a weak reference, never the content

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlayerContent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerContent)
};
} // namespace kvl::plus
