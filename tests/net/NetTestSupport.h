#pragma once

#include "tests/support/ScopedEnvironment.h"

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** Servers and certificates for the network tests: everything listens on the
    loopback interface on ports the system picks, and all trust comes from a
    throwaway certificate authority made for the test process. */
namespace kvl::test
{
/** A certificate authority and a server certificate for "127.0.0.1" and
    "localhost" signed by it, plus a second authority that signed nothing
    the servers use. Made once per process with the openssl tool. */
struct TestPki
{
    juce::File caFile, serverCertificate, serverKey, unrelatedCaFile;
};

const TestPki& testPki();

/** Something a server thread waits on until the test lets it go; every
    server opens its gate before it stops, so no handler is left blocked. */
class Gate
{
public:
    void open();

    /** True when the gate opened within the limit. */
    bool waitFor (std::chrono::milliseconds limit);

private:
    std::mutex lock;
    std::condition_variable opened;
    bool isOpen = false;
};

/** One request as a server received it. */
struct RecordedRequest
{
    std::string method, target, body;
    httplib::Headers headers;

    /** The request's own headers, without the pseudo headers the server
        library adds (REMOTE_ADDR, LOCAL_PORT, ...). */
    std::vector<std::string> headerNames() const;
};

/** An HTTPS server (the test authority's certificate) or a plain HTTP
    server on a loopback address. Add routes with routes(), then start(). */
class TestServer
{
public:
    enum class Kind
    {
        https,
        plainHttp
    };

    explicit TestServer (Kind kind = Kind::https, std::string bindAddress = "127.0.0.1");
    ~TestServer();

    httplib::Server& routes() { return *server; }

    /** Binds an ephemeral port and serves on a thread of its own. */
    void start();

    int port() const { return boundPort; }

    /** The address of path on this server, e.g. "https://127.0.0.1:4711/x". */
    juce::String url (const juce::String& path = {}) const;

    std::vector<RecordedRequest> requests() const;

    Gate& gate() { return release; }

private:
    std::unique_ptr<httplib::Server> server;
    std::string host;
    juce::String scheme;
    int boundPort = 0;
    std::thread thread;
    Gate release;
    mutable std::mutex recordLock;
    std::vector<RecordedRequest> recorded;

    JUCE_DECLARE_NON_COPYABLE (TestServer)
};

/** A plain TCP server on 127.0.0.1 that answers every connection with
    fixed bytes after reading the request, for answers a real server would
    not give (wrong lengths, stalls). With holdOpen the connection stays
    open after the answer until the server is destroyed; with
    acceptConnections false it never accepts, so a TLS handshake with it
    never completes. */
class RawServer
{
public:
    struct Options
    {
        std::string answer;
        bool holdOpen = false;
        bool acceptConnections = true;
    };

    explicit RawServer (Options options);
    ~RawServer();

    int port() const { return boundPort; }

    juce::String url (const juce::String& scheme, const juce::String& path = "/") const;

    /** The bytes of the first request, waiting up to the limit for it. */
    std::string firstRequest (std::chrono::milliseconds limit = std::chrono::seconds (2));

    int connections() const { return accepted.load(); }

private:
    void serve();
    void answer (int connection);

    Options options;
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 };
    std::mutex lock;
    std::condition_variable received;
    std::vector<std::string> requestsSeen;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (RawServer)
};

/** Runs f on another thread after a delay; joins on destruction. */
class DelayedCall
{
public:
    DelayedCall (std::chrono::milliseconds delay, std::function<void()> f);
    ~DelayedCall();

private:
    std::thread thread;
};

/** Milliseconds that f took to run. */
template <typename F>
double millisecondsTaken (F&& f)
{
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace kvl::test
