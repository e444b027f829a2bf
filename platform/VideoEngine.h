#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

/** What the program and the video engine module (platform/videoengine) share:
    plain C++ types only. The module is loaded when the first video is
    prepared or opened (platform/VideoPlayer.h), so that the media framework
    and the libraries it pulls in stay out of every start that plays none. */
namespace kvl::platform::video
{
/** One decoded frame: rows of BGRA pixels, valid only during the call. */
struct Frame
{
    int width = 0, height = 0;
    std::size_t stride = 0; // bytes from the start of one row to the next
    const std::uint8_t* pixels = nullptr;
    double time = 0.0; // seconds into the video; 0 when the stream does not say
};

/** What a stream has to tell its owner, read one at a time by nextEvent. */
enum class StreamEvent
{
    none, // nothing more for now
    failed, // the stream cannot be opened or played on (network, container, codec)
    settled, // an open or a seek is complete: the stream stands prerolled at its position
    ended // playback reached the end
};

/** Called on the engine's own threads: wake whenever an event is waiting,
    frame with each decoded frame, including the first one shown while paused. */
struct StreamCallbacks
{
    std::function<void()> wake;
    std::function<void (const Frame&)> frame;
};

/** One opened video. It starts paused and prerolls on its own; the first
    event that is not none says whether the open worked. Every function is
    called from one thread at a time (the owner's); destroying the stream
    stops it, and no callback runs once the destructor has returned. */
class [[gnu::visibility ("default")]] Stream
{
public:
    virtual ~Stream() = default;

    virtual bool play() = 0;
    virtual void pause() = 0;

    /** A flushing seek to the exact time; settled follows once it is done. */
    virtual bool seek (double seconds) = 0;

    /** level from 0 to 1. */
    virtual void setVolume (double level) = 0;

    /** Seconds; 0 while the length is not known. */
    virtual double duration() const = 0;

    /** Seconds; empty when the stream cannot say (during a seek, before
        the first frame). */
    virtual std::optional<double> position() const = 0;

    virtual bool isSeekable() const = 0;

    virtual StreamEvent nextEvent() = 0;
};

/** The engine's functions, for the life of the process. */
struct Engine
{
    /** Starts the engine and loads what our videos are played with. Blocks,
        for a fraction of a second or more; safe from any thread. */
    void (*prepare)();

    /** Starts opening uri; null when the engine cannot even start on it. */
    std::unique_ptr<Stream> (*open) (const std::string& uri, StreamCallbacks callbacks);
};

/** The module's file in the build's module folder. */
inline constexpr const char* engineModuleFile = "kvl-video-engine.so";
} // namespace kvl::platform::video

/** The module's entry point: its engine, or null when the media framework
    cannot be started on this machine. */
extern "C" const kvl::platform::video::Engine* kvlVideoEngine();
