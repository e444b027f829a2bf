#pragma once

#include <juce_core/juce_core.h>

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace kvl::test::update
{
/** A plain HTTP server on 127.0.0.1 and an ephemeral port, serving the
    routes set up by the constructor's callback on its own threads. */
class LoopbackServer
{
public:
    explicit LoopbackServer (const std::function<void (httplib::Server&)>& routes);
    ~LoopbackServer();

    /** "http://127.0.0.1:<port>" followed by path. */
    juce::String url (const juce::String& path) const;

    /** How many requests arrived for path, or for any path when empty. */
    int requestCount (const std::string& path = {}) const;

    /** The headers of the latest request. */
    httplib::Headers lastHeaders() const;

private:
    httplib::Server server;
    int port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    std::map<std::string, int> counts;
    httplib::Headers headers;
};

/** Lets a route stall the connection it serves until the test lets go.
    Call release() before the server goes: it waits for its routes. */
class ServerHold
{
public:
    /** Called by a route: blocks until release(), or 30 seconds at most. */
    void hold();

    void release();

    /** True once a route has been blocked in hold() for at least ms. */
    bool heldFor (double ms) const;

    /** True once a hold has ended, by release() or by its own limit. */
    bool ended() const;

private:
    juce::WaitableEvent released { true };
    std::atomic<double> startedMs { 0.0 };
    std::atomic<bool> over { false };
};

/** A port on 127.0.0.1 where nothing listens. */
int closedPort();
} // namespace kvl::test::update
