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
#include <string>
#include <vector>

namespace kvl::plus
{
namespace
{
    using Clock = std::chrono::steady_clock;

    // The relay fetches the largest ranges a grant allows, one at a time.
    constexpr juce::int64 pieceBytes = largestMediaRead;
    constexpr size_t mostServed = 4;
    constexpr size_t mostPendingHeads = 32;
    constexpr int acceptWaitMs = 100;
    constexpr size_t largestHead = 8192;
    constexpr auto headTimeLimit = std::chrono::seconds (5);
    constexpr int sendTimeoutSeconds = 5;
    constexpr size_t writePieceBytes = 16384;
    constexpr int writeWaitMs = 250;
    constexpr auto writeTimeLimit = std::chrono::seconds (10);
    constexpr auto stopWaitLimit = std::chrono::seconds (1);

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

    /** A connection whose request head is still arriving. */
    struct PendingHead
    {
        int socket = -1;
        std::string bytes;
        Clock::time_point since;
    };

    enum class HeadProgress
    {
        waiting,
        complete, ///< `bytes` now holds the head, up to and including the empty line
        ended ///< the connection ended, or the head grew too large
    };

    /** Takes what has arrived of a head, never more than the largest head. */
    HeadProgress receiveHead (PendingHead& pending)
    {
        char buffer[largestHead];
        const auto wanted = largestHead - pending.bytes.size();
        const auto got = ::recv (pending.socket, buffer, wanted, MSG_DONTWAIT);

        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return HeadProgress::waiting;

        if (got <= 0)
            return HeadProgress::ended;

        const auto searchFrom = pending.bytes.size() < 3 ? 0 : pending.bytes.size() - 3;
        pending.bytes.append (buffer, (size_t) got);

        if (const auto end = pending.bytes.find ("\r\n\r\n", searchFrom); end != std::string::npos)
        {
            pending.bytes.resize (end + 4);
            return HeadProgress::complete;
        }

        return pending.bytes.size() < largestHead ? HeadProgress::waiting : HeadProgress::ended;
    }

    /** Answers a refusal and closes the connection at once. Its few bytes fit
        the empty send buffer of a fresh connection; should they not, the
        connection is closed all the same rather than waited for. */
    void refuse (int socket, int status, juce::int64 size)
    {
        const auto head = relayResponseHead (status, 0, 0, size);
        ::send (socket, head.toRawUTF8(), head.getNumBytesAsUTF8(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close (socket);
    }

    void closeLateHeads (std::vector<PendingHead>& pending)
    {
        const auto now = Clock::now();

        std::erase_if (pending, [now] (const PendingHead& head)
                       {
                           if (now - head.since < headTimeLimit)
                               return false;

                           ::close (head.socket);
                           return true; });
    }

    /** Reads what arrived of each head; a complete one goes to the state to
        be answered or served. */
    void takeHeads (MediaRelay::State& state, std::vector<PendingHead>& pending, const std::vector<pollfd>& watched)
    {
        // watched[i + 1] is pending[i]; from the back, so that erasing keeps
        // the pairs in step.
        for (size_t i = pending.size(); i-- > 0;)
        {
            if (watched[i + 1].revents == 0)
                continue;

            const auto progress = receiveHead (pending[i]);

            if (progress == HeadProgress::waiting)
                continue;

            if (progress == HeadProgress::complete)
                state.dispatch (pending[i].socket, pending[i].bytes);
            else
                ::close (pending[i].socket);

            pending.erase (pending.begin() + (std::ptrdiff_t) i);
        }
    }

    void acceptInto (int listener, std::vector<PendingHead>& pending)
    {
        const auto socket = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (socket < 0)
            return;

        // A flood of connections that send nothing costs the oldest of them
        // its place, not the newcomer: a player's head follows at once.
        if (pending.size() >= mostPendingHeads)
        {
            ::close (pending.front().socket);
            pending.erase (pending.begin());
        }

        pending.push_back ({ socket, {}, Clock::now() });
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
    std::vector<PendingHead> pending;

    while (running.load())
    {
        joinFinished();
        closeLateHeads (pending);

        std::vector<pollfd> watched { { listener, POLLIN, 0 } };

        for (const auto& head : pending)
            watched.push_back ({ head.socket, POLLIN, 0 });

        if (::poll (watched.data(), (nfds_t) watched.size(), acceptWaitMs) <= 0 || ! running.load())
            continue;

        takeHeads (*this, pending, watched);

        if ((watched[0].revents & POLLIN) != 0)
            acceptInto (listener, pending);
    }

    for (const auto& head : pending)
        ::close (head.socket);
}

void MediaRelay::State::dispatch (int socket, const std::string& head)
{
    const auto request = checkRelayRequest (head.data(), head.size(), path, port);

    if (! request.allowed)
        return refuse (socket, 403, size);

    const auto range = byteRange (request.range, size);

    if (! range.ok)
        return refuse (socket, 416, size);

    const timeval sendTimeout { sendTimeoutSeconds, 0 };
    std::lock_guard<std::mutex> hold (lock);

    // A request for the video beyond the four being served is closed
    // unanswered, as a player's fifth connection.
    const auto serving = (size_t) std::count_if (served.begin(), served.end(), [] (const Served& s)
                                                 { return ! s.finished; });

    if (serving >= mostServed || ::setsockopt (socket, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof (sendTimeout)) != 0)
    {
        ::close (socket);
        return;
    }

    auto& entry = served.emplace_back();
    entry.connection = std::make_shared<Connection> (socket);
    entry.thread = std::thread ([share = shared_from_this(), connection = entry.connection, request, range]
                                { share->serve (connection, request, range); });
}

void MediaRelay::State::serve (const std::shared_ptr<Connection>& connection, RelayRequest request, ByteRange range)
{
    const auto socket = connection->socket;
    const StopTest stop = [this]
    { return ! running.load(); };

    const auto answer = [&]
    {
        // The first piece comes before any header, so that an access failure
        // is answered with 403 rather than a broken 200.
        auto first = range.first;
        auto chunk = request.head ? fetch (0, 0, stop) : fetch (first, std::min (first + pieceBytes - 1, range.last), stop);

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
                chunk = fetch (first, std::min (first + pieceBytes - 1, range.last), stop);
        }
    };

    answer();

    // The place is given back before the player sees the end of the answer,
    // so that its next request, sent the moment it does, finds it free.
    {
        std::lock_guard<std::mutex> hold (lock);

        for (auto& entry : served)
            if (entry.connection == connection)
                entry.finished = true;
    }

    servedEnded.notify_all();
    ::shutdown (socket, SHUT_RDWR);
}

void MediaRelay::State::joinFinished()
{
    std::list<Served> done;

    {
        std::lock_guard<std::mutex> hold (lock);

        for (auto entry = served.begin(); entry != served.end();)
        {
            const auto next = std::next (entry);

            if (entry->finished)
                done.splice (done.end(), served, entry);

            entry = next;
        }
    }

    for (auto& entry : done)
        entry.thread.join();
}

void MediaRelay::State::recordFailure (const juce::String& text)
{
    // What a fetch meets once the relay stops is the stop's doing.
    if (! running.load())
        return;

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
MediaRelay::MediaRelay (juce::int64 size, StoppableFetch fetch)
    : state (std::make_shared<State>())
{
    state->size = size;
    state->fetch = std::move (fetch);
    state->path = randomPath();
}

MediaRelay::MediaRelay (juce::int64 size, Fetch fetch)
    : MediaRelay (size, fetch == nullptr ? StoppableFetch() : StoppableFetch ([fetch] (juce::int64 first, juce::int64 last, const StopTest&)
                                                                              { return fetch (first, last); }))
{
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

    // Shutting the sockets down wakes threads that wait on them; fetches in
    // flight see the relay stopped and end. Whatever has not ended within
    // the wait keeps its share of the state and ends on its own.
    std::list<Served> threads;

    {
        std::unique_lock<std::mutex> hold (state->lock);

        for (const auto& entry : state->served)
            ::shutdown (entry.connection->socket, SHUT_RDWR);

        state->servedEnded.wait_for (hold, stopWaitLimit, [this]
                                     { return std::all_of (state->served.begin(), state->served.end(), [] (const Served& entry)
                                                           { return entry.finished; }); });
        threads.swap (state->served);
    }

    for (auto& entry : threads)
    {
        if (entry.finished)
            entry.thread.join();
        else
            entry.thread.detach();
    }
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
