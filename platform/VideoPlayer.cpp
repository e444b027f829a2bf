#include "platform/VideoPlayer.h"

#include "platform/LoadableModule.h"
#include "platform/VideoEngine.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace kvl::platform
{
namespace
{
    /** The video engine, loaded on first use; null when its module cannot be
    loaded or the media framework cannot start, and then every open fails. */
    const video::Engine* videoEngine()
    {
        static const video::Engine* const engine = []() -> const video::Engine*
        {
            auto* entry = moduleFunction<decltype (kvlVideoEngine)> (video::engineModuleFile, "kvlVideoEngine");
            return entry != nullptr ? entry() : nullptr;
        }();

        return engine;
    }
} // namespace

void VideoPlayer::prepareEngine()
{
    if (const auto* engine = videoEngine())
        engine->prepare();
}

/** One opened stream and the last frame it handed over. Frames arrive on
    the engine's threads: they are copied under the lock, and the owner is
    woken to show them on the message thread, where it also reads the
    stream's events. */
struct VideoPlayer::Pipeline
{
    /** Copies a decoded BGRA frame into an image of the framework (whose
        ARGB pixels have the same byte order) and notes its stream time. */
    void take (const video::Frame& decoded)
    {
        juce::Image image (juce::Image::ARGB, decoded.width, decoded.height, false, juce::SoftwareImageType());

        {
            juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < decoded.height; ++y)
                std::memcpy (out.getLinePointer (y), decoded.pixels + (size_t) y * decoded.stride, (size_t) decoded.width * 4);
        }

        const std::scoped_lock hold (lock);
        frame = image;
        frameTime = decoded.time;
        ++frames;
    }

    mutable std::mutex lock;
    juce::Image frame;
    double frameTime = 0.0;
    juce::int64 frames = 0;

    // Last, so that it is stopped before what its callbacks write into goes.
    std::unique_ptr<video::Stream> stream;
};

VideoPlayer::VideoPlayer()
{
    setOpaque (true);
}

VideoPlayer::~VideoPlayer()
{
    close();
}

void VideoPlayer::open (const juce::URL& url)
{
    close();
    pipeline = std::make_unique<Pipeline>();
    opening = true;

    if (const auto* engine = videoEngine())
    {
        video::StreamCallbacks callbacks;
        callbacks.wake = [this]
        { triggerAsyncUpdate(); };
        callbacks.frame = [this, target = pipeline.get()] (const video::Frame& decoded)
        {
            target->take (decoded);
            triggerAsyncUpdate();
        };
        pipeline->stream = engine->open (url.toString (true).toStdString(), std::move (callbacks));
    }

    failedToStart = pipeline->stream == nullptr;

    triggerAsyncUpdate();
}

void VideoPlayer::close()
{
    pipeline.reset();
    cancelPendingUpdate();
    opening = seekable = wantPlaying = ended = failedToStart = seeking = false;
    knownPosition = 0.0;
    shownFrames = 0;
    repaint();
}

bool VideoPlayer::isOpen() const
{
    return pipeline != nullptr && ! opening;
}

void VideoPlayer::play()
{
    if (isOpen() && pipeline->stream->play())
        wantPlaying = true;
}

void VideoPlayer::pause()
{
    if (isOpen())
    {
        pipeline->stream->pause();
        wantPlaying = false;
    }
}

bool VideoPlayer::seek (double secondsFromStart)
{
    if (! isOpen() || ! seekable || ! std::isfinite (secondsFromStart))
        return false;

    if (! pipeline->stream->seek (secondsFromStart))
        return false;

    // Until the flush is over the pipeline reports no position, or the old
    // one: a seek bar following it would jump back before it moves on.
    ended = false;
    seeking = true;
    knownPosition = juce::jmax (0.0, secondsFromStart);
    return true;
}

void VideoPlayer::setVolume (float level)
{
    if (pipeline != nullptr && pipeline->stream != nullptr)
        pipeline->stream->setVolume (juce::jlimit (0.0f, 1.0f, level));
}

double VideoPlayer::duration() const
{
    return isOpen() ? pipeline->stream->duration() : 0.0;
}

double VideoPlayer::position() const
{
    if (! isOpen())
        return 0.0;

    if (! seeking)
        if (const auto at = pipeline->stream->position())
            knownPosition = *at;

    return knownPosition;
}

bool VideoPlayer::isPlaying() const
{
    return isOpen() && wantPlaying && ! ended;
}

juce::Image VideoPlayer::currentFrame() const
{
    if (pipeline == nullptr)
        return {};

    const std::scoped_lock hold (pipeline->lock);
    return pipeline->frame;
}

double VideoPlayer::currentFrameTime() const
{
    if (pipeline == nullptr)
        return 0.0;

    const std::scoped_lock hold (pipeline->lock);
    return pipeline->frameTime;
}

juce::int64 VideoPlayer::frameCount() const
{
    if (pipeline == nullptr)
        return 0;

    const std::scoped_lock hold (pipeline->lock);
    return pipeline->frames;
}

void VideoPlayer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    if (const auto frame = currentFrame(); frame.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (frame, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
    }
}

void VideoPlayer::handleAsyncUpdate()
{
    if (pipeline == nullptr)
        return;

    if (failedToStart)
    {
        finishOpen (false);
        return;
    }

    if (const auto frames = frameCount(); frames != shownFrames)
    {
        shownFrames = frames;
        repaint();

        if (onFrame)
        {
            // A callback may close or destroy this player; the events still
            // waiting are read in the next turn.
            triggerAsyncUpdate();
            onFrame();
            return;
        }
    }

    handleStreamEvents();
}

void VideoPlayer::handleStreamEvents()
{
    while (pipeline != nullptr)
    {
        switch (pipeline->stream->nextEvent())
        {
            case video::StreamEvent::none:
                return;

            case video::StreamEvent::failed:
                if (opening)
                    finishOpen (false);
                else
                    fail();

                return;

            case video::StreamEvent::settled:
                if (opening)
                {
                    finishOpen (true);
                    return;
                }

                // A flushing seek ends with the stream prerolled at the target.
                seeking = false;
                break;

            case video::StreamEvent::ended:
                ended = true;
                break;
        }
    }
}

void VideoPlayer::finishOpen (bool ok)
{
    opening = false;

    if (ok)
    {
        seekable = pipeline->stream->isSeekable();
        triggerAsyncUpdate(); // events behind this one
    }
    else
    {
        close();
    }

    if (onOpened)
        onOpened (ok);
}

void VideoPlayer::fail()
{
    close();

    if (onError)
        onError();
}
} // namespace kvl::platform
