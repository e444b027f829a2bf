#pragma once

#include "plus/MediaRange.h"
#include "plus/RelayRequest.h"

#include <atomic>
#include <condition_variable>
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
    never restarted.

    Two stages: the accept thread reads every request head itself, from
    many connections at once, and answers refusals on the spot; only
    requests for the video are handed to a connection thread of their own,
    at most four at a time. A refused request, or a head still trickling
    in, never holds one of those four places. */
class MediaRelay
{
public:
    using Fetch = std::function<MediaChunk (juce::int64 first, juce::int64 last)>;

    /** A fetch that ends soon after `stop` holds; the relay's stop() asks
        its fetches in flight to end this way before it waits for them. */
    using StoppableFetch = std::function<MediaChunk (juce::int64 first, juce::int64 last, const StopTest& stop)>;

    /** One connection's socket, shared between its thread and stop(). */
    struct Connection
    {
        explicit Connection (int descriptor) : socket (descriptor) {}
        ~Connection();

        const int socket;
    };

    /** A request being served, and the thread serving it. */
    struct Served
    {
        std::shared_ptr<Connection> connection;
        std::thread thread;
        bool finished = false;
    };

    /** What the accept thread and the connection threads share. Threads
        hold a share of it, so a thread that stop() could not wait for
        still finds everything it uses. */
    struct State : std::enable_shared_from_this<State>
    {
        int listener = -1;
        std::thread acceptThread;
        std::atomic<bool> running { false };
        std::mutex lock;
        std::condition_variable servedEnded;
        juce::String failure;
        std::list<Served> served;
        juce::int64 size = 0;
        StoppableFetch fetch;
        juce::String path;
        int port = 0;

        void acceptLoop();
        void dispatch (int socket, const std::string& head);
        void serve (const std::shared_ptr<Connection>& connection, RelayRequest request, ByteRange range);
        void joinFinished();
        void recordFailure (const juce::String& text);
        bool write (int socket, const char* data, size_t count);
        bool respond (int socket, int status, juce::int64 first = 0, juce::int64 last = 0);
    };

    /** Creates the state; opens nothing. */
    MediaRelay (juce::int64 size, StoppableFetch fetch);

    /** The same with a fetch that cannot be asked to stop: stop() then
        waits for it only as long as for any other. */
    MediaRelay (juce::int64 size, Fetch fetch);

    ~MediaRelay();

    /** Opens the listener on a free port of 127.0.0.1 and starts accepting;
        succeeds at once when already running. */
    juce::Result start();

    /** Stops accepting, ends every connection (shuts its socket and asks its
        fetch to stop) and joins the relay's threads, waiting at most about a
        second for connection threads: one whose fetch does not end by then
        is left to finish on its own. Idempotent. */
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
