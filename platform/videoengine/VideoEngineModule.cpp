#include "platform/VideoEngine.h"

#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <string>

namespace kvl::platform::video
{
namespace
{
    /** The factory name of the audio sink that the automatic choice opens on
    this machine, or empty when no audio output can be opened (a server, CI:
    the automatic sink then falls back to a fake one of its own). Found once:
    every attempt costs a connection to each sound server. */
    const std::string& workingAudioSink()
    {
        static const std::string name = []
        {
            std::string found;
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
            return found == "fakesink" ? std::string() : found;
        }();

        return name;
    }

    /** A sink for the sound: the working output, or a fake one that still keeps
    time, so that a machine without sound plays the video silently. */
    GstElement* makeAudioSink()
    {
        if (const auto& name = workingAudioSink(); ! name.empty())
            if (auto* sink = gst_element_factory_make (name.c_str(), nullptr))
                return sink;

        auto* silent = gst_element_factory_make ("fakesink", nullptr);

        if (silent != nullptr)
            g_object_set (silent, "sync", TRUE, nullptr);

        return silent;
    }

    /** Whether an address names this machine's loopback interface. */
    bool isLoopbackUri (const char* uri)
    {
        auto* parsed = uri != nullptr ? g_uri_parse (uri, G_URI_FLAGS_NONE, nullptr) : nullptr;

        if (parsed == nullptr)
            return false;

        const std::string host = g_uri_get_host (parsed) != nullptr ? g_uri_get_host (parsed) : "";
        g_uri_unref (parsed);

        return host == "localhost" || host == "::1" || host.rfind ("127.", 0) == 0;
    }

    /** A proxy resolver that never sends loopback addresses through a
        proxy (the relay's secret path must reach nothing but the relay) and
        asks the one the system would have chosen about every other. The HTTP
        source takes its proxy from the environment (http_proxy, HTTP_PROXY
        and the like), ignoring no_proxy, unless a resolver says otherwise. */
    struct LoopbackDirectResolver
    {
        GObject parent;
        GProxyResolver* system;
    };

    struct LoopbackDirectResolverClass
    {
        GObjectClass parentClass;
    };

    GType loopbackDirectResolverType();

    gchar** directConnection()
    {
        auto** list = g_new0 (gchar*, 2);
        list[0] = g_strdup ("direct://");
        return list;
    }

    /** The highest-ranked other resolver that works here (the extension
        point lists them by rank, GIO's own direct one last); null when none. */
    GProxyResolver* rankedSystemResolver()
    {
        for (auto* item = g_io_extension_point_get_extensions (g_io_extension_point_lookup (G_PROXY_RESOLVER_EXTENSION_POINT_NAME)); item != nullptr; item = item->next)
        {
            const auto type = g_io_extension_get_type (static_cast<GIOExtension*> (item->data));

            if (type == loopbackDirectResolverType())
                continue;

            auto* candidate = G_PROXY_RESOLVER (g_object_new (type, nullptr));

            if (g_proxy_resolver_is_supported (candidate))
                return candidate;

            g_object_unref (candidate);
        }

        return nullptr;
    }

    GProxyResolver* systemResolver (GProxyResolver* resolver)
    {
        return reinterpret_cast<LoopbackDirectResolver*> (resolver)->system;
    }

    gchar** lookup (GProxyResolver* resolver, const gchar* uri, GCancellable* cancellable, GError** error)
    {
        if (isLoopbackUri (uri) || systemResolver (resolver) == nullptr)
            return directConnection();

        return g_proxy_resolver_lookup (systemResolver (resolver), uri, cancellable, error);
    }

    void lookupAsync (GProxyResolver* resolver, const gchar* uri, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer userData)
    {
        auto* task = g_task_new (resolver, cancellable, callback, userData);

        if (isLoopbackUri (uri) || systemResolver (resolver) == nullptr)
        {
            g_task_return_pointer (task, directConnection(), (GDestroyNotify) g_strfreev);
            g_object_unref (task);
            return;
        }

        g_proxy_resolver_lookup_async (
            systemResolver (resolver),
            uri,
            cancellable,
            [] (GObject* source, GAsyncResult* result, gpointer pending)
            {
                auto* forwarded = static_cast<GTask*> (pending);
                GError* failure = nullptr;

                if (auto** proxies = g_proxy_resolver_lookup_finish (G_PROXY_RESOLVER (source), result, &failure))
                    g_task_return_pointer (forwarded, proxies, (GDestroyNotify) g_strfreev);
                else
                    g_task_return_error (forwarded, failure);

                g_object_unref (forwarded);
            },
            task);
    }

    gchar** lookupFinish (GProxyResolver*, GAsyncResult* result, GError** error)
    {
        return static_cast<gchar**> (g_task_propagate_pointer (G_TASK (result), error));
    }

    GType loopbackDirectResolverType()
    {
        static const GType type = []
        {
            const GInterfaceInfo resolverInterface {
                [] (gpointer table, gpointer)
                {
                    auto* resolver = static_cast<GProxyResolverInterface*> (table);
                    resolver->is_supported = [] (GProxyResolver*) -> gboolean
                    { return TRUE; };
                    resolver->lookup = lookup;
                    resolver->lookup_async = lookupAsync;
                    resolver->lookup_finish = lookupFinish;
                },
                nullptr,
                nullptr
            };

            const auto registered = g_type_register_static_simple (
                G_TYPE_OBJECT,
                "KvlLoopbackDirectResolver",
                sizeof (LoopbackDirectResolverClass),
                [] (gpointer typeClass, gpointer)
                {
                    G_OBJECT_CLASS (typeClass)->finalize = [] (GObject* object)
                    {
                        if (auto* system = reinterpret_cast<LoopbackDirectResolver*> (object)->system)
                            g_object_unref (system);

                        G_OBJECT_CLASS (g_type_class_peek_parent (G_OBJECT_GET_CLASS (object)))->finalize (object);
                    };
                },
                sizeof (LoopbackDirectResolver),
                // GIO makes its default resolver once its modules are
                // loaded, so every other resolver is known by then.
                [] (GTypeInstance* instance, gpointer)
                { reinterpret_cast<LoopbackDirectResolver*> (instance)->system = rankedSystemResolver(); },
                GTypeFlags (0));

            g_type_add_interface_static (registered, G_TYPE_PROXY_RESOLVER, &resolverInterface);
            return registered;
        }();

        return type;
    }

    /** Puts the loopback resolver first among GIO's proxy resolvers. Done
        before anything asks GIO for its default resolver, which is chosen
        once per process. */
    void keepLoopbackOffProxies()
    {
        g_io_extension_point_register (G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
        g_io_extension_point_implement (G_PROXY_RESOLVER_EXTENSION_POINT_NAME, loopbackDirectResolverType(), "kvl-loopback-direct", G_MAXINT);
    }

    /** The HTTP source reads http_proxy itself when it is made: for a
        loopback address that proxy is dropped, leaving the choice to the
        resolver above. */
    void dropProxyForLoopback (GstElement*, GstElement* source, gpointer)
    {
        if (! GST_IS_URI_HANDLER (source) || g_object_class_find_property (G_OBJECT_GET_CLASS (source), "proxy") == nullptr)
            return;

        auto* uri = gst_uri_handler_get_uri (GST_URI_HANDLER (source));

        if (isLoopbackUri (uri))
            g_object_set (source, "proxy", nullptr, nullptr);

        g_free (uri);
    }

    // The plug-ins a stream of ours (H.264 and AAC in MP4 over HTTP) is
    // played with, by the name of their libraries; the names a machine does
    // not have are passed over. Loading them is most of a first video's start.
    constexpr const char* playbackPlugins[] = { "coreelements", "typefindfunctions", "playback", "soup", "isomp4", "libav", "audioparsers", "videoparsersbad", "audioconvert", "audioresample", "videoconvertscale", "videoconvert", "videoscale", "volume", "deinterlace", "videofilter", "app", "autodetect" };

    double seconds (gint64 nanoseconds)
    {
        return (double) nanoseconds / (double) GST_SECOND;
    }

    void prepare()
    {
        workingAudioSink();

        for (const auto* name : playbackPlugins)
            if (auto* plugin = gst_plugin_load_by_name (name))
                gst_object_unref (plugin);
    }

    /** One playbin with its bus, its video going to an appsink as BGRA. The
    appsink's callbacks and the bus's sync handler run on the pipeline's
    threads: they only hand the frame on and wake the owner, which pops the
    bus messages on its own thread. */
    class PlaybinStream final : public Stream
    {
    public:
        explicit PlaybinStream (StreamCallbacks callbacksToUse) : callbacks (std::move (callbacksToUse)) {}

        ~PlaybinStream() override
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

        bool build (const std::string& uri)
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

            GstAppSinkCallbacks sinkCallbacks {};
            sinkCallbacks.new_preroll = [] (GstAppSink* sink, gpointer self)
            {
                static_cast<PlaybinStream*> (self)->take (gst_app_sink_pull_preroll (sink));
                return GST_FLOW_OK;
            };
            sinkCallbacks.new_sample = [] (GstAppSink* sink, gpointer self)
            {
                static_cast<PlaybinStream*> (self)->take (gst_app_sink_pull_sample (sink));
                return GST_FLOW_OK;
            };
            gst_app_sink_set_callbacks (GST_APP_SINK (videoSink), &sinkCallbacks, this, nullptr);

            g_object_set (playbin, "uri", uri.c_str(), "video-sink", videoSink, "audio-sink", audioSink, nullptr);
            g_signal_connect (playbin, "source-setup", G_CALLBACK (dropProxyForLoopback), nullptr);

            // The handler leaves every message on the bus (GST_BUS_PASS): the
            // owner pops them, and nothing is dropped here that would have to
            // be released.
            bus = gst_element_get_bus (playbin);
            gst_bus_set_sync_handler (
                bus,
                [] (GstBus*, GstMessage*, gpointer self)
                {
                    static_cast<PlaybinStream*> (self)->callbacks.wake();
                    return GST_BUS_PASS;
                },
                this,
                nullptr);

            return gst_element_set_state (playbin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
        }

        bool play() override
        {
            return gst_element_set_state (playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        }

        void pause() override
        {
            gst_element_set_state (playbin, GST_STATE_PAUSED);
        }

        bool seek (double secondsFromStart) override
        {
            // Clamped to what a clock time can hold: a larger double would
            // not convert to one.
            const auto latest = (double) (G_MAXINT64 / GST_SECOND);
            const auto target = (gint64) (std::clamp (secondsFromStart, 0.0, latest) * (double) GST_SECOND);

            return gst_element_seek_simple (playbin,
                                            GST_FORMAT_TIME,
                                            (GstSeekFlags) (GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                            target);
        }

        void setVolume (double level) override
        {
            g_object_set (playbin, "volume", (gdouble) level, nullptr);
        }

        double duration() const override
        {
            gint64 length = 0;

            if (gst_element_query_duration (playbin, GST_FORMAT_TIME, &length) && length > 0)
                return seconds (length);

            return 0.0;
        }

        std::optional<double> position() const override
        {
            gint64 at = 0;

            if (gst_element_query_position (playbin, GST_FORMAT_TIME, &at) && at >= 0)
                return seconds (at);

            return {};
        }

        bool isSeekable() const override
        {
            auto* query = gst_query_new_seeking (GST_FORMAT_TIME);
            gboolean canSeek = FALSE;

            if (gst_element_query (playbin, query))
                gst_query_parse_seeking (query, nullptr, &canSeek, nullptr, nullptr);

            gst_query_unref (query);
            return canSeek != FALSE;
        }

        StreamEvent nextEvent() override
        {
            while (auto* message = gst_bus_pop (bus))
            {
                const auto type = GST_MESSAGE_TYPE (message);
                const bool fromPipeline = GST_MESSAGE_SRC (message) == GST_OBJECT (playbin);
                gst_message_unref (message);

                if (type == GST_MESSAGE_ERROR)
                    return StreamEvent::failed;

                // The elements inside report their own state changes too;
                // only the pipeline's says that the whole of it is ready.
                if (type == GST_MESSAGE_ASYNC_DONE && fromPipeline)
                    return StreamEvent::settled;

                if (type == GST_MESSAGE_EOS)
                    return StreamEvent::ended;
            }

            return StreamEvent::none;
        }

    private:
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
                // Buffer times count from the segment's start; after a seek
                // the position in the video is the segment's stream time.
                auto time = GST_CLOCK_TIME_NONE;

                if (auto* segment = gst_sample_get_segment (sample); segment != nullptr && GST_BUFFER_PTS_IS_VALID (buffer))
                    time = gst_segment_to_stream_time (segment, GST_FORMAT_TIME, GST_BUFFER_PTS (buffer));

                Frame frame;
                frame.width = (int) GST_VIDEO_FRAME_WIDTH (&mapped);
                frame.height = (int) GST_VIDEO_FRAME_HEIGHT (&mapped);
                frame.stride = (std::size_t) GST_VIDEO_FRAME_PLANE_STRIDE (&mapped, 0);
                frame.pixels = static_cast<const std::uint8_t*> (GST_VIDEO_FRAME_PLANE_DATA (&mapped, 0));
                frame.time = GST_CLOCK_TIME_IS_VALID (time) ? seconds ((gint64) time) : 0.0;
                callbacks.frame (frame);

                gst_video_frame_unmap (&mapped);
            }

            gst_sample_unref (sample);
        }

        StreamCallbacks callbacks;
        GstElement* playbin = nullptr;
        GstBus* bus = nullptr;
    };

    std::unique_ptr<Stream> open (const std::string& uri, StreamCallbacks callbacks)
    {
        auto stream = std::make_unique<PlaybinStream> (std::move (callbacks));

        if (! stream->build (uri))
            return nullptr;

        return stream;
    }

    constexpr Engine engine { prepare, open };
} // namespace
} // namespace kvl::platform::video

extern "C" [[gnu::visibility ("default")]] const kvl::platform::video::Engine* kvlVideoEngine()
{
    static const bool started = []
    {
        kvl::platform::video::keepLoopbackOffProxies();
        return gst_init_check (nullptr, nullptr, nullptr) != FALSE;
    }();
    return started ? &kvl::platform::video::engine : nullptr;
}
