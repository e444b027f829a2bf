#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kvl::platform
{
/** The platform's video playback component: a GStreamer playbin that opens
    an address (it issues the HTTP range requests itself), with the decoded
    frames delivered through an appsink as BGRA images and painted scaled to
    fit the component, aspect ratio kept. The engine lives in a module of its
    own (platform/VideoEngine.h), loaded by the first prepareEngine or open;
    when it cannot be loaded, every open fails. Everything here runs on the
    message thread; the engine's own threads only hand frames and events
    over to it. */
class VideoPlayer : public juce::Component,
                    private juce::AsyncUpdater
{
public:
    VideoPlayer();
    ~VideoPlayer() override;

    /** Starts the video engine, finds the sound output and loads the
        decoders of our videos, which the first video would otherwise wait
        for. Blocks for a fraction of a second or more; call it on a worker
        ahead of the first video. Safe from any thread, and more than once. */
    static void prepareEngine();

    /** Called once per open, with whether the video could be opened. */
    std::function<void (bool ok)> onOpened;

    /** Called when playback of an open video fails (broken stream, codec). */
    std::function<void()> onError;

    /** Called whenever a new frame is shown. */
    std::function<void()> onFrame;

    /** Starts opening url; any video open or opening before is closed. */
    void open (const juce::URL& url);

    /** Stops and forgets the video; nothing is called back for it. */
    void close();

    bool isOpen() const;
    void play();
    void pause();

    /** Moves the play position; false (and nothing happens) while the
        stream is not seekable or nothing is open. */
    bool seek (double seconds);

    void setVolume (float level);

    /** Seconds; 0 when nothing is open or the length is not known yet. */
    double duration() const;

    /** Seconds; while a seek is under way, its target. */
    double position() const;
    bool isPlaying() const;

    /** The last decoded frame (null when none), the stream time it belongs
        to in seconds, and how many frames have arrived since the open. */
    juce::Image currentFrame() const;
    double currentFrameTime() const;
    juce::int64 frameCount() const;

    void paint (juce::Graphics& g) override;

    struct Pipeline;

private:
    void handleAsyncUpdate() override;
    void handleStreamEvents();
    void finishOpen (bool ok);
    void fail();

    std::unique_ptr<Pipeline> pipeline;
    bool opening = false, failedToStart = false, seekable = false, wantPlaying = false, ended = false, seeking = false;
    // Where the video is when the pipeline cannot say: the target of a seek
    // until it completes, else the last position it reported.
    mutable double knownPosition = 0.0;
    juce::int64 shownFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoPlayer)
};
} // namespace kvl::platform
