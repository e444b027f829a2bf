#include "tests/update/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvl::test::update
{
LoopbackServer::LoopbackServer (const std::function<void (httplib::Server&)>& routes)
{
    // The hook runs before every route and returns Unhandled, so the request still reaches the
    // caller's handlers. It locks because httplib serves requests on worker threads.
    server.set_pre_routing_handler ([this] (const httplib::Request& request, httplib::Response&)
                                    {
                                            const std::lock_guard<std::mutex> lock (mutex);
                                            ++counts[request.path];
                                            headers = request.headers;
                                            return httplib::Server::HandlerResponse::Unhandled; });
    routes (server);

    port = server.bind_to_any_port ("127.0.0.1");
    thread = std::thread ([this]
                          { server.listen_after_bind(); });

    // Polls in 1 ms steps until the listening thread reports the server running, so callers never
    // see a half-started server.
    while (! server.is_running())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

LoopbackServer::~LoopbackServer()
{
    server.stop();
    thread.join();
}

juce::String LoopbackServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

int LoopbackServer::requestCount (const std::string& path) const
{
    const std::lock_guard<std::mutex> lock (mutex);

    // An empty path sums every path. A path never requested gives 0, and because at() is used,
    // nothing is inserted into the map.
    if (! path.empty())
        return counts.count (path) > 0 ? counts.at (path) : 0;

    int total = 0;

    for (const auto& entry : counts)
        total += entry.second;

    return total;
}

httplib::Headers LoopbackServer::lastHeaders() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return headers;
}

void ServerHold::hold()
{
    startedMs = juce::Time::getMillisecondCounterHiRes();
    released.wait (30000);
    over = true;
}

void ServerHold::release() { released.signal(); }

bool ServerHold::heldFor (double ms) const
{
    const auto started = startedMs.load();
    // A zero start time means hold() has not been entered yet.
    return started > 0.0 && juce::Time::getMillisecondCounterHiRes() - started >= ms;
}

bool ServerHold::ended() const { return over; }

int closedPort()
{
    // Bound for a moment and released: nobody listens there afterwards.
    const auto fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);

    ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    ::close (fd);
    return ntohs (address.sin_port);
}
} // namespace kvl::test::update
