// Cancellation latency: how long HttpStream::connect(), HttpStream::read() and
// ApiClient::request() keep blocking after cancel() is called from another
// thread. Servers inside this process, the network tests' own, hold every
// exchange open, either answering nothing or stalling after the first few KiB
// of a body, so the only thing that can end the call is the cancellation.
// Prints figures; passes or fails nothing.

#include "service/ApiClient.h"
#include "tests/net/NetTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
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

/** The answer of the plain-HTTP listener that stalls in the body: a 200, a
    large Content-Length and a short body, after which nothing more comes. */
std::string stalledAnswer()
{
    std::string answer = "HTTP/1.1 200 OK\r\n"
                         "Content-Type: application/octet-stream\r\n"
                         "Content-Length: "
                         + std::to_string (announcedBodyBytes) + "\r\n\r\n";
    answer.append ((size_t) stalledBodyBytes, 'x');
    return answer;
}

/** Makes an HTTPS server answer every GET the same way, the body held back
    until the server stops. */
void stallBodies (kvl::test::TestServer& server)
{
    // Every stalled answer keeps a server thread until the end.
    server.routes().new_task_queue = []
    { return new httplib::ThreadPool (trials + 1); };

    server.routes().Get (".*", [&server] (const httplib::Request&, httplib::Response& response)
                         { response.set_content_provider ((size_t) announcedBodyBytes, "application/json", [&server] (size_t, size_t, httplib::DataSink& sink)
                                                          {
                                                              const std::string body ((size_t) stalledBodyBytes, 'x');
                                                              sink.write (body.data(), body.size());
                                                              server.gate().waitFor (std::chrono::minutes (1));
                                                              return false; }); });
}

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

/** expectedStatus is the status the request has when cancel() ends it: 0
    while it waits for the handshake, 200 while it reads the body. */
std::optional<double> apiRequestTrial (const juce::String& baseUrl, int expectedStatus)
{
    kvl::ApiClient client (baseUrl);
    return cancelLatencyMs ([&client, expectedStatus]
                            {
                                const auto response = client.request ("GET", "/status", {}, kvl::ApiClient::SessionPolicy::KeepStored);
                                return response.status == expectedStatus && response.error.isNotEmpty(); },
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

int run()
{
    // The HTTPS server's certificate comes from the tests' own authority.
    const kvl::test::ScopedEnvironment trust { "SSL_CERT_FILE", kvl::test::testPki().caFile.getFullPathName().toRawUTF8() };

    kvl::test::RawServer silent ({ {}, true });
    kvl::test::RawServer stalled ({ stalledAnswer(), true });
    kvl::test::TestServer stalledHttps;
    stallBodies (stalledHttps);
    stalledHttps.start();

    const std::vector<Case> cases {
        { "HttpStream::connect()", "silent (waits for headers)", [&]
          { return streamConnectTrial (silent.url ("http", "/status")); } },
        { "HttpStream::read()", "stalled after 4 KiB of body", [&]
          { return streamReadTrial (stalled.url ("http", "/package")); } },
        { "ApiClient::request()", "silent (waits for TLS handshake)", [&]
          { return apiRequestTrial (silent.url ("https", {}), 0); } },
        { "ApiClient::request()", "stalled after 4 KiB of body", [&]
          { return apiRequestTrial (stalledHttps.url(), 200); } },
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

    return everyCaseMeasured ? 0 : 1;
}
} // namespace

int main()
{
    // The test servers report a failure to start by throwing.
    try
    {
        return run();
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "bench-cancel: %s\n", failure.what());
        return 1;
    }
}
