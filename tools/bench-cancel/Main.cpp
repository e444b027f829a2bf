// Cancellation latency: how long HttpStream::connect(), HttpStream::read() and
// ApiClient::request() keep blocking after cancel() is called from another
// thread. A listener inside this process holds every exchange open, either
// answering nothing or stalling after the first few KiB of a body, so the only
// thing that can end the call is the cancellation. Prints figures; passes or
// fails nothing.

#include "service/ApiClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int trials = 20;
constexpr auto blockedBeforeCancel = std::chrono::milliseconds (200);
constexpr int stalledBodyBytes = 4096;
constexpr juce::int64 announcedBodyBytes = 1073741824; // 1 GiB, far more than is ever sent
constexpr int pollIntervalMs = 20;

enum class Behaviour
{
    silent,
    stalledBody
};

/** A plain-HTTP listener on 127.0.0.1 that never closes a connection of its
    own accord: it either reads requests and answers nothing, or answers each
    request with a 200, a large Content-Length and a short body, and then
    sends nothing more. */
class StallingServer
{
public:
    explicit StallingServer (Behaviour b) : behaviour (b) {}

    ~StallingServer()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();

        for (auto& connection : connections)
            ::close (connection.fd);

        if (listener >= 0)
            ::close (listener);
    }

    juce::Result start()
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (listener < 0)
            return juce::Result::fail ("socket() failed");

        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), length) != 0
            || ::listen (listener, 64) != 0
            || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return juce::Result::fail ("cannot listen on 127.0.0.1");

        port = ntohs (address.sin_port);
        thread = std::thread ([this]
                              { run(); });
        return juce::Result::ok();
    }

    juce::String address (const juce::String& scheme) const { return scheme + "://127.0.0.1:" + juce::String (port); }

private:
    struct Connection
    {
        int fd = -1;
        std::string received;
        bool answered = false;
    };

    void run()
    {
        while (! stopping)
        {
            std::vector<pollfd> watched { { listener, POLLIN, 0 } };

            for (auto& connection : connections)
                watched.push_back ({ connection.fd, POLLIN, 0 });

            if (::poll (watched.data(), watched.size(), pollIntervalMs) <= 0)
                continue;

            // Connections first: accepting appends to the list the poll entries follow.
            for (size_t i = watched.size() - 1; i > 0; --i)
                if (watched[i].revents != 0 && ! serve (connections[i - 1]))
                {
                    ::close (connections[i - 1].fd);
                    connections.erase (connections.begin() + (std::ptrdiff_t) (i - 1));
                }

            if ((watched[0].revents & POLLIN) != 0)
                if (auto fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0)
                    connections.push_back ({ fd, {}, false });
        }
    }

    /** Reads what the client sent; false once the client has closed. */
    bool serve (Connection& connection)
    {
        char piece[4096];
        const auto count = ::recv (connection.fd, piece, sizeof (piece), 0);

        if (count <= 0)
            return false;

        connection.received.append (piece, (size_t) count);

        if (behaviour == Behaviour::stalledBody && ! connection.answered
            && connection.received.find ("\r\n\r\n") != std::string::npos)
        {
            connection.answered = true;
            return sendAll (connection.fd, stalledAnswer());
        }

        return true;
    }

    static std::string stalledAnswer()
    {
        std::string answer = "HTTP/1.1 200 OK\r\n"
                             "Content-Type: application/octet-stream\r\n"
                             "Content-Length: "
                             + std::to_string (announcedBodyBytes) + "\r\n\r\n";
        answer.append ((size_t) stalledBodyBytes, 'x');
        return answer;
    }

    static bool sendAll (int fd, const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();)
        {
            const auto count = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

            if (count <= 0)
                return false;

            sent += (size_t) count;
        }

        return true;
    }

    const Behaviour behaviour;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::vector<Connection> connections;
    std::thread thread;
};

/** Runs call on a thread of its own, calls cancel from this thread once the
    call has had time to block, and returns the milliseconds from cancel()
    until the call returned. Empty when the call was not blocked at the point
    it was meant to be (it returned false, or returned before the cancel). */
template <typename Call, typename Cancel>
std::optional<double> cancelLatencyMs (Call&& call, Cancel&& cancel)
{
    bool blockedWhereExpected = false;
    Clock::time_point returnedAt;
    std::thread worker ([&]
                        {
                            blockedWhereExpected = call();
                            returnedAt = Clock::now(); });

    std::this_thread::sleep_for (blockedBeforeCancel);
    const auto cancelledAt = Clock::now();
    cancel();
    worker.join();

    if (! blockedWhereExpected || returnedAt < cancelledAt)
        return std::nullopt;

    return std::chrono::duration<double, std::milli> (returnedAt - cancelledAt).count();
}

kvl::platform::HttpRequest loopbackRequest (const juce::String& url)
{
    kvl::platform::HttpRequest request;
    request.url = url;
    request.allowLoopbackHttp = true;
    return request;
}

std::optional<double> streamConnectTrial (const juce::String& url)
{
    kvl::platform::HttpStream stream (loopbackRequest (url));
    return cancelLatencyMs ([&stream]
                            { return ! stream.connect(); },
                            [&stream]
                            { stream.cancel(); });
}

std::optional<double> streamReadTrial (const juce::String& url)
{
    kvl::platform::HttpStream stream (loopbackRequest (url));
    return cancelLatencyMs ([&stream]
                            {
                                if (! stream.connect())
                                    return false;

                                char piece[1024];
                                int total = 0;

                                for (int count; (count = stream.read (piece, (int) sizeof (piece))) > 0;)
                                    total += count;

                                // Every byte sent was read, so the last read waited for more.
                                return total == stalledBodyBytes; },
                            [&stream]
                            { stream.cancel(); });
}

std::optional<double> apiRequestTrial (const juce::String& baseUrl)
{
    kvl::ApiClient client (baseUrl);
    return cancelLatencyMs ([&client]
                            { return client.request ("GET", "/status", {}, kvl::ApiClient::SessionPolicy::KeepStored).status == 0; },
                            [&client]
                            { client.cancel(); });
}

struct Case
{
    const char* call;
    const char* server;
    std::function<std::optional<double>()> trial;
};

struct Measured
{
    std::vector<double> latenciesMs;
    int notBlocked = 0;
};

Measured measure (const Case& c)
{
    Measured measured;

    for (int i = 0; i < trials; ++i)
    {
        if (auto latency = c.trial())
            measured.latenciesMs.push_back (*latency);
        else
            ++measured.notBlocked;
    }

    std::sort (measured.latenciesMs.begin(), measured.latenciesMs.end());
    return measured;
}

double median (const std::vector<double>& sorted)
{
    const auto n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

/** Nearest-rank percentile. */
double percentile (const std::vector<double>& sorted, double fraction)
{
    const auto rank = (size_t) std::ceil (fraction * (double) sorted.size());
    return sorted[std::max<size_t> (rank, 1) - 1];
}

void printRow (const Case& c, const Measured& m)
{
    std::printf ("  %-24s %-32s", c.call, c.server);

    if (m.latenciesMs.empty())
        std::printf (" %6d  never blocked as expected\n", 0);
    else
        std::printf (" %6zu %8.2f %8.2f %8.2f\n",
                     m.latenciesMs.size(),
                     median (m.latenciesMs),
                     percentile (m.latenciesMs, 0.9),
                     m.latenciesMs.back());

    if (m.notBlocked > 0)
        std::printf ("  (%d trials left out: the call was not blocked when cancel() came)\n", m.notBlocked);
}
} // namespace

int main()
{
    StallingServer silent (Behaviour::silent);
    StallingServer stalled (Behaviour::stalledBody);

    for (auto* server : { &silent, &stalled })
        if (auto started = server->start(); started.failed())
        {
            std::fprintf (stderr, "bench-cancel: %s\n", started.getErrorMessage().toRawUTF8());
            return 1;
        }

    // ApiClient takes https:// base addresses only, so it is timed against the
    // silent listener alone, where it waits for the TLS handshake; a stalled
    // body would need a TLS server.
    const std::vector<Case> cases {
        { "HttpStream::connect()", "silent (waits for headers)", [&]
          { return streamConnectTrial (silent.address ("http") + "/status"); } },
        { "HttpStream::read()", "stalled after 4 KiB of body", [&]
          { return streamReadTrial (stalled.address ("http") + "/package"); } },
        { "ApiClient::request()", "silent (waits for TLS handshake)", [&]
          { return apiRequestTrial (silent.address ("https")); } },
    };

    std::printf ("Milliseconds from cancel() on the main thread until the call blocked on another thread returns"
                 " (cancel() %d ms after the call starts; target about 100 ms)\n\n",
                 (int) blockedBeforeCancel.count());
    std::printf ("  %-24s %-32s %6s %8s %8s %8s\n", "call", "server", "trials", "median", "p90", "max");
    std::fflush (stdout);

    bool everyCaseMeasured = true;

    for (const auto& c : cases)
    {
        const auto measured = measure (c);
        printRow (c, measured);
        std::fflush (stdout);
        everyCaseMeasured = everyCaseMeasured && ! measured.latenciesMs.empty();
    }

    std::printf ("  %-24s %-32s %6s  not measured: ApiClient accepts only https:// addresses\n",
                 "ApiClient::request()",
                 "stalled after 4 KiB of body",
                 "-");
    return everyCaseMeasured ? 0 : 1;
}
