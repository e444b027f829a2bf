#pragma once

#include "plus/MediaRange.h"
#include "plus/RelayRequest.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kvl::plus
{
/** A tiny HTTP/1.1 server on 127.0.0.1 that serves one video, at an
    unguessable path, to a local player: every byte range the player asks
    for is fetched through the fetch function in pieces of at most 1 MiB and
    written to the player as it arrives. Nothing is cached or stored.
    Requests from anything but a local player talking to it directly (other
    host names, cross-origin browser requests, other paths or methods,
    malformed ranges) are refused. One relay serves one player start; it is
    never restarted. */
class MediaRelay
{
public:
    using Fetch = std::function<MediaChunk (juce::int64 first, juce::int64 last)>;

    /** One connection's socket, shared between its handler and stop(). */
    struct Connection
    {
        explicit Connection (int descriptor) : socket (descriptor) {}
        ~Connection();

        const int socket;
    };

    /** What the accept thread and the connection threads share; it lives
        as long as the last of them, so a relay may be destroyed while
        connections finish. */
    struct State : std::enable_shared_from_this<State>
    {
        int listener = -1;
        std::thread acceptThread;
        std::atomic<bool> running { false };
        std::atomic<int> active { 0 };
        std::mutex lock;
        juce::String failure;
        std::list<std::shared_ptr<Connection>> connections;
        juce::int64 size = 0;
        Fetch fetch;
        juce::String path;
        int port = 0;

        void acceptLoop();
        void handle (const std::shared_ptr<Connection>& connection);
        void recordFailure (const juce::String& text);
        bool write (int socket, const char* data, size_t count);
        bool respond (int socket, int status, juce::int64 first = 0, juce::int64 last = 0);
    };

    /** Creates the state; opens nothing. */
    MediaRelay (juce::int64 size, Fetch fetch);
    ~MediaRelay();

    /** Opens the listener on a free port of 127.0.0.1 and starts accepting;
        succeeds at once when already running. */
    juce::Result start();

    /** Stops accepting, ends every connection and joins the accept thread.
        Idempotent; connection threads still running finish on their own. */
    void stop();

    /** "http://127.0.0.1:<port>/<64 hexadecimal digits>/video.mp4". */
    juce::URL localURL() const;

    /** The last failure a connection met while fetching; empty until one. */
    juce::String failure() const;

private:
    std::shared_ptr<State> state;
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE (MediaRelay)
};
} // namespace kvl::plus
