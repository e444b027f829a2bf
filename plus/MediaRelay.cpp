#include "plus/MediaRelay.h"

#include "platform/SecureRandom.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kvl::plus
{
namespace
{
    using Clock = std::chrono::steady_clock;

    // The relay fetches the largest ranges a grant allows, one at a time.
    constexpr juce::int64 pieceBytes = largestMediaRead;
    constexpr int mostConnections = 4;
    constexpr int acceptWaitMs = 100;
    constexpr int headWaitMs = 100;
    constexpr size_t largestHead = 8192;
    constexpr auto headTimeLimit = std::chrono::seconds (5);
    constexpr int sendTimeoutSeconds = 5;
    constexpr size_t writePieceBytes = 16384;
    constexpr int writeWaitMs = 250;
    constexpr auto writeTimeLimit = std::chrono::seconds (10);

    const char* const openFailed = "No se pudo abrir el reproductor local.";
    const char* const incomplete = "Incomplete media range";

    /** Waits for the socket to become readable or writable: 1 when it is,
        0 on timeout, -1 when the socket failed or was shut down. */
    int waitFor (int socket, short events, int timeoutMs)
    {
        pollfd descriptor { socket, events, 0 };
        const auto ready = ::poll (&descriptor, 1, timeoutMs);

        if (ready < 0)
            return errno == EINTR ? 0 : -1;

        if (ready == 0)
            return 0;

        return (descriptor.revents & events) != 0 ? 1 : -1;
    }

    /** The request head, up to and including the empty line; empty when the
        connection ended, the head grew too large or too slow, or the relay
        stopped first. */
    std::string readHead (int socket, const std::atomic<bool>& running, Clock::time_point started)
    {
        std::string head;

        while (running.load() && Clock::now() - started < headTimeLimit && head.size() < largestHead)
        {
            const auto ready = waitFor (socket, POLLIN, headWaitMs);

            if (ready < 0)
                return {};

            if (ready == 0)
                continue;

            char c = 0;

            if (::recv (socket, &c, 1, 0) != 1)
                return {};

            head.push_back (c);

            if (head.size() >= 4 && head.compare (head.size() - 4, 4, "\r\n\r\n") == 0)
                return head;
        }

        return {};
    }

    juce::String randomPath()
    {
        const auto first = platform::randomUuidDigits();
        const auto second = platform::randomUuidDigits();

        if (first.isEmpty() || second.isEmpty())
            return {};

        return "/" + first + second + "/video.mp4";
    }
} // namespace

MediaRelay::Connection::~Connection()
{
    ::close (socket);
}

//==============================================================================
void MediaRelay::State::acceptLoop()
{
    while (running.load())
    {
        if (waitFor (listener, POLLIN, acceptWaitMs) <= 0)
            continue;

        const auto socket = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (socket < 0)
            continue;

        // A fifth player connection is closed unanswered.
        if (! running.load() || active.load() >= mostConnections)
        {
            ::close (socket);
            continue;
        }

        const timeval sendTimeout { sendTimeoutSeconds, 0 };

        if (::setsockopt (socket, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof (sendTimeout)) != 0)
        {
            ::close (socket);
            continue;
        }

        auto connection = std::make_shared<Connection> (socket);

        {
            std::lock_guard<std::mutex> hold (lock);
            connections.push_back (connection);
            ++active;
        }

        std::thread ([share = shared_from_this(), connection]
                     { share->handle (connection); })
            .detach();
    }
}

void MediaRelay::State::handle (const std::shared_ptr<Connection>& connection)
{
    const auto started = Clock::now();
    const auto socket = connection->socket;

    const auto serve = [&]
    {
        const auto head = readHead (socket, running, started);

        if (head.empty())
            return;

        const auto request = checkRelayRequest (head.data(), head.size(), path, port);

        if (! request.allowed)
            return (void) respond (socket, 403);

        const auto range = byteRange (request.range, size);

        if (! range.ok)
            return (void) respond (socket, 416);

        // The first piece comes before any header, so that an access failure
        // is answered with 403 rather than a broken 200.
        auto first = range.first;
        auto chunk = request.head ? fetch (0, 0) : fetch (first, std::min (first + pieceBytes - 1, range.last));

        if (chunk.error.isNotEmpty() || chunk.bytes.empty())
        {
            recordFailure (chunk.error.isNotEmpty() ? chunk.error : incomplete);
            return (void) respond (socket, 403);
        }

        if (! respond (socket, range.status, range.first, range.last) || request.head)
            return;

        while (running.load() && first <= range.last)
        {
            const auto expected = std::min (range.last - first + 1, pieceBytes);

            if (chunk.error.isNotEmpty())
                return recordFailure (chunk.error);

            if ((juce::int64) chunk.bytes.size() != expected)
                return recordFailure (incomplete);

            // A player that hangs up mid-body (as it does when seeking) is no failure.
            if (! write (socket, chunk.bytes.data(), chunk.bytes.size()))
                return;

            first += expected;

            if (first <= range.last && running.load())
                chunk = fetch (first, std::min (first + pieceBytes - 1, range.last));
        }
    };

    serve();

    ::shutdown (socket, SHUT_RDWR);

    std::lock_guard<std::mutex> hold (lock);
    connections.remove (connection);
    --active;
}

void MediaRelay::State::recordFailure (const juce::String& text)
{
    std::lock_guard<std::mutex> hold (lock);
    failure = text;
}

bool MediaRelay::State::write (int socket, const char* data, size_t count)
{
    const auto deadline = Clock::now() + writeTimeLimit;

    while (count > 0)
    {
        if (! running.load() || Clock::now() >= deadline)
            return false;

        const auto ready = waitFor (socket, POLLOUT, writeWaitMs);

        if (ready < 0)
            return false;

        if (ready == 0)
            continue;

        const auto sent = ::send (socket, data, std::min (count, writePieceBytes), MSG_NOSIGNAL);

        if (sent <= 0)
            return false;

        data += sent;
        count -= (size_t) sent;
    }

    return true;
}

bool MediaRelay::State::respond (int socket, int status, juce::int64 first, juce::int64 last)
{
    const auto head = relayResponseHead (status, first, last, size);
    return write (socket, head.toRawUTF8(), head.getNumBytesAsUTF8());
}

//==============================================================================
MediaRelay::MediaRelay (juce::int64 size, Fetch fetch)
    : state (std::make_shared<State>())
{
    state->size = size;
    state->fetch = std::move (fetch);
    state->path = randomPath();
}

MediaRelay::~MediaRelay()
{
    stop();
}

juce::Result MediaRelay::start()
{
    if (state->running.load())
        return juce::Result::ok();

    // A stopped relay stays stopped: a new start builds a new relay, and so
    // a new path.
    if (stopped || state->size < 1 || state->size > largestMediaBytes || state->fetch == nullptr || state->path.isEmpty())
        return juce::Result::fail (openFailed);

    const auto listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (listener < 0)
        return juce::Result::fail (openFailed);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);

    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, SOMAXCONN) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (listener);
        return juce::Result::fail (openFailed);
    }

    state->listener = listener;
    state->port = ntohs (address.sin_port);
    state->running = true;
    state->acceptThread = std::thread ([share = state]
                                       { share->acceptLoop(); });
    return juce::Result::ok();
}

void MediaRelay::stop()
{
    if (! state->running.exchange (false))
        return;

    stopped = true;

    if (state->acceptThread.joinable())
        state->acceptThread.join();

    ::close (state->listener);
    state->listener = -1;

    // Shutting the sockets down wakes their handlers, which close them
    // once they are done with them.
    std::lock_guard<std::mutex> hold (state->lock);

    for (const auto& connection : state->connections)
        ::shutdown (connection->socket, SHUT_RDWR);
}

juce::URL MediaRelay::localURL() const
{
    return juce::URL ("http://127.0.0.1:" + juce::String (state->port) + state->path);
}

juce::String MediaRelay::failure() const
{
    std::lock_guard<std::mutex> hold (state->lock);
    return state->failure;
}
} // namespace kvl::plus
