#include "platform/VideoPlayer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace kvl::platform
{
namespace
{
    bool gstreamerStarted()
    {
        static const bool started = gst_init_check (nullptr, nullptr, nullptr) != FALSE;
        return started;
    }

    /** The factory name of the audio sink that the automatic choice opens on
    this machine, or empty when no audio output can be opened (a server, CI:
    the automatic sink then falls back to a fake one of its own). Found once:
    every attempt costs a connection to each sound server. */
    juce::String workingAudioSink()
    {
        static const juce::String name = []
        {
            juce::String found;
            auto* sink = gst_element_factory_make ("autoaudiosink", nullptr);

            if (sink == nullptr)
                return found;

            if (gst_element_set_state (sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE && GST_IS_BIN (sink))
            {
                auto* children = gst_bin_iterate_elements (GST_BIN (sink));
                GValue item = G_VALUE_INIT;

                if (gst_iterator_next (children, &item) == GST_ITERATOR_OK)
                    if (auto* factory = gst_element_get_factory (GST_ELEMENT (g_value_get_object (&item))))
                        found = gst_plugin_feature_get_name (GST_PLUGIN_FEATURE (factory));

                g_value_unset (&item);
                gst_iterator_free (children);
            }

            gst_element_set_state (sink, GST_STATE_NULL);
            gst_object_unref (sink);
            return found == "fakesink" ? juce::String() : found;
        }();

        return name;
    }

    /** A sink for the sound: the working output, or a fake one that still keeps
    time, so that a machine without sound plays the video silently. */
    GstElement* makeAudioSink()
    {
        const auto name = workingAudioSink();

        if (name.isNotEmpty())
            if (auto* sink = gst_element_factory_make (name.toRawUTF8(), nullptr))
                return sink;

        auto* silent = gst_element_factory_make ("fakesink", nullptr);

        if (silent != nullptr)
            g_object_set (silent, "sync", TRUE, nullptr);

        return silent;
    }

    // The plug-ins a stream of ours (H.264 and AAC in MP4 over HTTP) is
    // played with, by the name of their libraries; the names a machine does
    // not have are passed over. Loading them is most of a first video's start.
    constexpr const char* playbackPlugins[] = { "coreelements", "typefindfunctions", "playback", "soup", "isomp4", "libav", "audioparsers", "videoparsersbad", "audioconvert", "audioresample", "videoconvertscale", "videoconvert", "videoscale", "volume", "deinterlace", "videofilter", "app", "autodetect" };

    double seconds (gint64 nanoseconds)
    {
        return (double) nanoseconds / (double) GST_SECOND;
    }
} // namespace

void VideoPlayer::prepareEngine()
{
    if (! gstreamerStarted())
        return;

    workingAudioSink();

    for (const auto* name : playbackPlugins)
        if (auto* plugin = gst_plugin_load_by_name (name))
            gst_object_unref (plugin);
}

/** One playbin with its bus and the frame handed over by its appsink. The
    appsink's callbacks and the bus's sync handler run on the pipeline's
    threads: they only store the frame under the lock and wake the owner,
    which reads bus messages and frames on the message thread. */
struct VideoPlayer::Pipeline
{
    explicit Pipeline (std::function<void()> wakeOwner) : wake (std::move (wakeOwner)) {}

    ~Pipeline()
    {
        if (playbin != nullptr)
            gst_element_set_state (playbin, GST_STATE_NULL); // joins the streaming threads

        if (bus != nullptr)
        {
            gst_bus_set_sync_handler (bus, nullptr, nullptr, nullptr);
            gst_object_unref (bus);
        }

        if (playbin != nullptr)
            gst_object_unref (playbin);
    }

    bool build (const juce::URL& url)
    {
        playbin = gst_element_factory_make ("playbin", nullptr);
        auto* videoSink = gst_element_factory_make ("appsink", nullptr);
        auto* audioSink = makeAudioSink();

        if (playbin == nullptr || videoSink == nullptr || audioSink == nullptr)
        {
            for (auto* element : { videoSink, audioSink })
                if (element != nullptr)
                    gst_object_unref (gst_object_ref_sink (element));

            return false;
        }

        auto* caps = gst_caps_new_simple ("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
        g_object_set (videoSink, "caps", caps, "sync", TRUE, "max-buffers", 1, "drop", TRUE, nullptr);
        gst_caps_unref (caps);

        GstAppSinkCallbacks callbacks {};
        callbacks.new_preroll = [] (GstAppSink* sink, gpointer self)
        {
            static_cast<Pipeline*> (self)->take (gst_app_sink_pull_preroll (sink));
            return GST_FLOW_OK;
        };
        callbacks.new_sample = [] (GstAppSink* sink, gpointer self)
        {
            static_cast<Pipeline*> (self)->take (gst_app_sink_pull_sample (sink));
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks (GST_APP_SINK (videoSink), &callbacks, this, nullptr);

        g_object_set (playbin,
                      "uri",
                      url.toString (true).toRawUTF8(),
                      "video-sink",
                      videoSink,
                      "audio-sink",
                      audioSink,
                      nullptr);

        // The handler leaves every message on the bus (GST_BUS_PASS): the
        // owner pops them on the message thread, and nothing is dropped here
        // that would have to be released.
        bus = gst_element_get_bus (playbin);
        gst_bus_set_sync_handler (
            bus,
            [] (GstBus*, GstMessage*, gpointer self)
            {
                static_cast<Pipeline*> (self)->wake();
                return GST_BUS_PASS;
            },
            this,
            nullptr);

        return gst_element_set_state (playbin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    }

    /** Copies a decoded BGRA frame into an image of the framework (whose
        ARGB pixels have the same byte order) and notes its stream time. */
    void take (GstSample* sample)
    {
        if (sample == nullptr)
            return;

        auto* buffer = gst_sample_get_buffer (sample);
        auto* caps = gst_sample_get_caps (sample);
        GstVideoInfo info;
        GstVideoFrame mapped;

        if (buffer != nullptr && caps != nullptr && gst_video_info_from_caps (&info, caps)
            && gst_video_frame_map (&mapped, &info, buffer, GST_MAP_READ))
        {
            const auto width = (int) GST_VIDEO_FRAME_WIDTH (&mapped);
            const auto height = (int) GST_VIDEO_FRAME_HEIGHT (&mapped);
            const auto* pixels = static_cast<const juce::uint8*> (GST_VIDEO_FRAME_PLANE_DATA (&mapped, 0));
            const auto stride = (size_t) GST_VIDEO_FRAME_PLANE_STRIDE (&mapped, 0);
            juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());

            {
                juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

                for (int y = 0; y < height; ++y)
                    std::memcpy (out.getLinePointer (y), pixels + (size_t) y * stride, (size_t) width * 4);
            }

            gst_video_frame_unmap (&mapped);

            // Buffer times count from the segment's start; after a seek the
            // position in the video is the segment's stream time.
            auto time = GST_CLOCK_TIME_NONE;

            if (auto* segment = gst_sample_get_segment (sample); segment != nullptr && GST_BUFFER_PTS_IS_VALID (buffer))
                time = gst_segment_to_stream_time (segment, GST_FORMAT_TIME, GST_BUFFER_PTS (buffer));

            {
                const std::scoped_lock hold (lock);
                frame = image;
                frameTime = GST_CLOCK_TIME_IS_VALID (time) ? seconds ((gint64) time) : 0.0;
                ++frames;
            }

            wake();
        }

        gst_sample_unref (sample);
    }

    std::function<void()> wake;
    GstElement* playbin = nullptr;
    GstBus* bus = nullptr;

    mutable std::mutex lock;
    juce::Image frame;
    double frameTime = 0.0;
    juce::int64 frames = 0;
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
    pipeline = std::make_unique<Pipeline> ([this]
                                           { triggerAsyncUpdate(); });
    opening = true;

    if (! gstreamerStarted() || ! pipeline->build (url))
        failedToStart = true;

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
    if (isOpen() && gst_element_set_state (pipeline->playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        wantPlaying = true;
}

void VideoPlayer::pause()
{
    if (isOpen())
    {
        gst_element_set_state (pipeline->playbin, GST_STATE_PAUSED);
        wantPlaying = false;
    }
}

bool VideoPlayer::seek (double secondsFromStart)
{
    if (! isOpen() || ! seekable || ! std::isfinite (secondsFromStart))
        return false;

    const auto target = (gint64) (juce::jmax (0.0, secondsFromStart) * (double) GST_SECOND);

    if (! gst_element_seek_simple (pipeline->playbin,
                                   GST_FORMAT_TIME,
                                   (GstSeekFlags) (GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                   target))
        return false;

    // Until the flush is over the pipeline reports no position, or the old
    // one: a seek bar following it would jump back before it moves on.
    ended = false;
    seeking = true;
    knownPosition = (double) target / (double) GST_SECOND;
    return true;
}

void VideoPlayer::setVolume (float level)
{
    if (pipeline != nullptr && pipeline->playbin != nullptr)
        g_object_set (pipeline->playbin, "volume", (gdouble) juce::jlimit (0.0f, 1.0f, level), nullptr);
}

double VideoPlayer::duration() const
{
    gint64 length = 0;

    if (isOpen() && gst_element_query_duration (pipeline->playbin, GST_FORMAT_TIME, &length) && length > 0)
        return seconds (length);

    return 0.0;
}

double VideoPlayer::position() const
{
    gint64 at = 0;

    if (! isOpen())
        return 0.0;

    if (! seeking && gst_element_query_position (pipeline->playbin, GST_FORMAT_TIME, &at) && at >= 0)
        knownPosition = seconds (at);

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
            // A callback may close or destroy this player; what is left on the
            // bus is read in the next turn.
            triggerAsyncUpdate();
            onFrame();
            return;
        }
    }

    handleBusMessages();
}

void VideoPlayer::handleBusMessages()
{
    while (pipeline != nullptr)
    {
        auto* message = gst_bus_pop (pipeline->bus);

        if (message == nullptr)
            return;

        const auto type = GST_MESSAGE_TYPE (message);
        const bool fromPipeline = GST_MESSAGE_SRC (message) == GST_OBJECT (pipeline->playbin);
        gst_message_unref (message);

        if (type == GST_MESSAGE_ERROR)
        {
            if (opening)
                finishOpen (false);
            else
                fail();

            return;
        }

        if (type == GST_MESSAGE_ASYNC_DONE && fromPipeline && opening)
        {
            finishOpen (true);
            return;
        }

        // A flushing seek ends with the pipeline prerolled at the target.
        if (type == GST_MESSAGE_ASYNC_DONE && fromPipeline)
            seeking = false;

        if (type == GST_MESSAGE_EOS)
            ended = true;
    }
}

void VideoPlayer::finishOpen (bool ok)
{
    opening = false;

    if (ok)
    {
        auto* query = gst_query_new_seeking (GST_FORMAT_TIME);
        gboolean canSeek = FALSE;

        if (gst_element_query (pipeline->playbin, query))
            gst_query_parse_seeking (query, nullptr, &canSeek, nullptr, nullptr);

        gst_query_unref (query);
        seekable = canSeek != FALSE;
        triggerAsyncUpdate(); // messages behind this one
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
