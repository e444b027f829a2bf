/*
 * Turns each endpoint into a server handler that does four things in order: it works out the
 * request's scope and clock, dates the answer, and asks the fault table for a fault on the path.
 * Faults that replace the route's answer are answered in `answerWithFault`; the others run the
 * route, then mark the answer and possibly cut its body. Last, the request is logged and a
 * counting filter is wrapped around the body. Body changes are layers of `content_provider_`
 * wrappers, so the order of wrapping decides which bytes each layer sees.
 */
#include "Routes.h"

#include "HttpAnswers.h"

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

namespace kvl::standin
{
namespace
{
    // Longer than any client's patience, shorter than forever: a stalled
    // answer that nobody abandons still frees its thread in the end.
    constexpr auto longestStall = std::chrono::seconds (60);

    // The body is always exactly `bytes` long when that is at least the 14-byte frame: 100 gives
    // 86 'x' characters of padding. Smaller counts, including 0, give the bare frame.
    std::string oversizeBody (juce::int64 bytes)
    {
        static constexpr std::string_view frame = R"({"padding":""})";
        const auto total = std::max (static_cast<size_t> (bytes), frame.size());

        std::string body (R"({"padding":")");
        body.append (total - frame.size(), 'x');
        body.append (R"("})");
        return body;
    }

    // Without a TLS connection this is -1, so a stall cannot notice a hang-up and ends only on
    // stop or after 60 seconds.
    int socketOf (const httplib::Request& request)
    {
        return request.ssl != nullptr ? SSL_get_fd (request.ssl) : -1;
    }

    /** Sends nothing until the client hangs up, the service stops or the
        longest stall has passed. */
    void waitUntilAbandoned (int socket, const ServiceContext& context)
    {
        const auto started = std::chrono::steady_clock::now();

        // Polls every 20 ms; a negative socket skips the peer check.
        while (! context.stopping.load() && std::chrono::steady_clock::now() - started < longestStall
               && (socket < 0 || ! peerHasClosed (socket)))
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    void answerStall (const httplib::Request& request, httplib::Response& response, const ServiceContext& context)
    {
        const auto socket = socketOf (request);
        // `rfind` at position 0 is a prefix test: download paths stall as binary, everything else
        // as JSON.
        const auto type = request.path.rfind ("/downloads/", 0) == 0 ? "application/octet-stream" : "application/json";

        const auto stall = [socket, &context] (size_t, size_t, httplib::DataSink&)
        {
            waitUntilAbandoned (socket, context);

            // Ends the connection without a byte of the body.
            return false;
        };

        response.status = 200;
        // The head announces 1024 body bytes that never come.
        response.set_content_provider (1024, type, stall);
    }

    /** Holds the request without any answer, then closes the connection
        so that not even a late answer goes out. */
    void answerNever (const httplib::Request& request, const ServiceContext& context)
    {
        const auto socket = socketOf (request);
        waitUntilAbandoned (socket, context);

        // Closing both directions makes any later write by the server fail, so no answer leaks out
        // after the wait.
        if (socket >= 0)
            ::shutdown (socket, SHUT_RDWR);
    }

    /** An answer held as text turned into one produced piece by piece, so
        that every kind of answer can be cut and counted the same way. */
    void streamHeldBody (httplib::Response& response)
    {
        // An answer already streamed, or with an empty body, is left as it is; an empty one then
        // goes out whole because `cutBody` finds no provider.
        if (response.content_provider_ || response.body.empty())
            return;

        const auto type = response.get_header_value ("Content-Type");
        auto body = std::make_shared<std::string> (std::move (response.body));
        response.body.clear();
        // `set_content_provider` adds the type again, so erasing it first leaves a single
        // Content-Type header.
        response.headers.erase ("Content-Type");
        // The shared pointer keeps the moved body alive across provider calls; `std::min` stops
        // the last piece at the body's end.
        response.set_content_provider (body->size(), type, [body] (size_t offset, size_t length, httplib::DataSink& sink)
                                       { return sink.write (body->data() + offset, std::min (length, body->size() - offset)); });
    }

    /** Puts `write` in front of the answer's body: every piece the route
        writes goes through it. */
    void filterBody (httplib::Response& response, std::function<bool (httplib::DataSink& sink, const char* data, size_t size)> write)
    {
        auto whole = std::move (response.content_provider_);

        // Each call builds a fresh sink that routes writes through `write` and passes `done` and
        // `is_writable` straight on.
        response.content_provider_ = [whole, write] (size_t offset, size_t length, httplib::DataSink& sink)
        {
            // It captures `sink` and `write` by reference, which holds only while `whole` runs;
            // the inner provider must not keep it past the call.
            httplib::DataSink filtered;
            filtered.write = [&sink, &write] (const char* data, size_t size)
            { return write (sink, data, size); };
            filtered.done = [&sink]
            { sink.done(); };
            filtered.is_writable = [&sink]
            { return sink.is_writable(); };

            return whole (offset, length, filtered);
        };
    }

    /** Cuts the route's own answer off after `bytes` body bytes: its head
        (status, length, type) goes out as it is, then the body stops
        mid-way. stallAfter then sends nothing more until the client gives
        up; dropAfter ends the connection at once. An answer shorter than
        that goes out whole. */
    void cutBody (const httplib::Request& request, httplib::Response& response, const Fault& fault, const ServiceContext& context)
    {
        streamHeldBody (response);

        if (! response.content_provider_)
            return;

        const auto bytes = fault.bytes;
        auto sent = std::make_shared<juce::int64> (0);

        filterBody (response, [sent, bytes] (httplib::DataSink& sink, const char* data, size_t size)
                    {
                        // With bytes 1000 and 4096-byte pieces, the first piece sends 1000 and
                        // later pieces get 0. `*sent` never passes `bytes`, because `allowed` is
                        // at most the remainder.
                        const auto allowed = static_cast<size_t> (std::min<juce::int64> (static_cast<juce::int64> (size), bytes - *sent));
                        *sent += static_cast<juce::int64> (allowed);
                        // A zero allowance reports success, so the route's provider is not told of
                        // a failure mid-piece.
                        return allowed == 0 || sink.write (data, allowed); });

        auto limited = std::move (response.content_provider_);
        const auto stall = fault.kind == FaultKind::stallAfter;

        // Once the limit is reached the route is not called again: a stall waits for abandonment,
        // and returning false ends the connection. A route that finishes below the limit ends
        // normally through `done`.
        response.content_provider_ = [limited, sent, bytes, stall, socket = socketOf (request), &context] (size_t offset, size_t length, httplib::DataSink& sink)
        {
            if (*sent < bytes)
                return limited (offset, length, sink);

            if (stall)
                waitUntilAbandoned (socket, context);

            return false;
        };
    }

    /** Counts into the record the body bytes that really go out. */
    void countBytesSent (httplib::Response& response, const std::shared_ptr<RequestRecord>& record)
    {
        // A held body is only left here when no cut applied, so its full size is what goes out.
        if (! response.content_provider_)
        {
            record->bytesSent = static_cast<juce::int64> (response.body.size());
            return;
        }

        // This filter is wrapped last, so the route's pieces pass the cut before reaching it; only
        // pieces the real sink accepted are counted.
        filterBody (response, [record] (httplib::DataSink& sink, const char* data, size_t size)
                    {
                        if (! sink.write (data, size))
                            return false;

                        record->bytesSent += static_cast<juce::int64> (size);
                        return true; });
    }

    void record (ServiceContext& context, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        // Control requests, and every request without --test-faults, are never logged.
        if (! context.options.testFaults || request.path.rfind ("/__control/", 0) == 0)
            return;

        auto range = request.has_header ("Range") ? std::optional<std::string> (request.get_header_value ("Range")) : std::nullopt;

        // When the log's scope table is full, `add` gives nullptr and the answer goes uncounted.
        if (const auto entry = context.requests.add (scope.name, request.method, request.path, std::move (range), response.status))
            countBytesSent (response, entry);
    }

    void answerNoRoute (Routes&, const httplib::Request&, httplib::Response& response, const RequestScope&)
    {
        answerError (response, 404, "rest_no_route", "No se ha encontrado ninguna ruta que coincida con la URL y el método de la solicitud.");
    }
} // namespace

// An empty scope name means the plain origin. Otherwise the site root is origin plus "/__scope/"
// plus the name.
RequestScope scopeOf (const httplib::Request& request, const ServiceContext& context)
{
    RequestScope scope;
    scope.name = request.get_header_value (scopeHeader);
    scope.siteUrl = context.origin + (scope.name.empty() ? std::string() : "/__scope/" + scope.name);
    // `now` is Unix seconds, shifted by the scope's clock offset only when test faults are on.
    scope.now = juce::Time::currentTimeMillis() / 1000 + (context.options.testFaults ? context.faults.clockOffset (scope.name) : 0);
    return scope;
}

std::optional<std::string> requestedPlatform (const httplib::Request& request, httplib::Response& response, const std::string& fallback)
{
    // A missing parameter takes `fallback`, which must pass the same platform check.
    const auto platform = request.has_param ("platform") ? request.get_param_value ("platform") : fallback;

    if (! isKnownPlatform (platform))
    {
        answerError (response, 400, "invalid_platform", "Plataforma no admitida.");
        return std::nullopt;
    }

    return platform;
}

Routes::Routes (httplib::Server& httpServer, ServiceContext& serviceContext)
    : context (serviceContext),
      server (httpServer)
{
}

void Routes::get (const std::string& pattern, Endpoint endpoint)
{
    // Every route goes through `wrap`, so scope, date, faults and logging apply to all of them.
    server.Get (pattern, wrap (endpoint));
}

void Routes::post (const std::string& pattern, Endpoint endpoint)
{
    server.Post (pattern, wrap (endpoint));
}

void Routes::apiGet (const std::string& pattern, Endpoint endpoint)
{
    get (apiPrefix + pattern, endpoint);
}

void Routes::apiPost (const std::string& pattern, Endpoint endpoint)
{
    post (apiPrefix + pattern, endpoint);
}

void Routes::addFallback()
{
    // The server tries handlers in the order they were registered, so these catch-alls must come
    // after every group.
    const auto notFound = wrap (answerNoRoute);

    server.Get (".*", notFound);
    server.Post (".*", notFound);
    server.Put (".*", notFound);
    server.Patch (".*", notFound);
    server.Delete (".*", notFound);
}

const Account* Routes::requireAccount (const httplib::Request& request, httplib::Response& response, const RequestScope& scope) const
{
    // Both the session, checked at the scope's clock, and the account behind its email must be
    // found; otherwise the answer is 401.
    if (const auto email = context.sessions.accountFor (bearerToken (request), scope.now))
        if (const auto* account = context.fixtures.findAccountByEmail (*email))
            return account;

    answerError (response, 401, "invalid_token", "Tu sesión no es válida o ha caducado. Vuelve a iniciar sesión.");
    return nullptr;
}

httplib::Server::Handler Routes::wrap (Endpoint endpoint)
{
    return [this, endpoint] (const httplib::Request& request, httplib::Response& response)
    {
        // The scope comes from the header set before routing; the scoped path prefix has already
        // been taken off.
        auto scope = scopeOf (request, context);

        // Dated on the scope's clock, as a server whose clock differs from
        // the client's would date it.
        response.set_header ("Date", httpDate (scope.now));

        const auto fault = faultFor (request, scope);

        // Faults that change the route's own answer travel in `scope.fault` and are applied after
        // the route runs.
        if (fault && ! changesRouteAnswer (fault->kind))
        {
            answerWithFault (*fault, request, response, scope);
        }
        else
        {
            scope.fault = fault;
            answerWithRoute (endpoint, request, response, scope);
        }

        // Logging comes last, so the status is final and the counting filter wraps every other
        // body layer.
        record (context, request, response, scope);
    };
}

void Routes::answerWithRoute (Endpoint endpoint, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
{
    try
    {
        // A throwing route becomes a JSON 500; any scope fault is still applied to that answer.
        endpoint (*this, request, response, scope);
    }
    catch (const std::exception& error)
    {
        std::cerr << "kvl-standin-service: " << request.method << " " << request.path << " failed: " << error.what() << std::endl;
        answerError (response, 500, "internal_error", "Error interno del servicio.");
    }

    if (! scope.fault)
        return;

    response.set_header (faultHeader, nameOf (scope.fault->kind));

    if (cutsBody (scope.fault->kind))
        cutBody (request, response, *scope.fault, context);
}

std::optional<Fault> Routes::faultFor (const httplib::Request& request, const RequestScope& scope)
{
    // Control paths are never faulted, so tests can always reach them.
    if (! context.options.testFaults || request.path.rfind ("/__control/", 0) == 0)
        return std::nullopt;

    return context.faults.take (scope.name, request.path);
}

void Routes::answerWithFault (const Fault& fault, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
{
    response.set_header (faultHeader, nameOf (fault.kind));

    switch (fault.kind)
    {
        case FaultKind::oversize:
            response.status = 200;
            // The status is 200 but the JSON body is padded to the fault's byte count.
            response.set_content (oversizeBody (fault.bytes), "application/json");
            break;

        case FaultKind::stall:
            answerStall (request, response, context);
            break;

        case FaultKind::redirect:
            answerError (response, 302, "redirect", "Este recurso se ha movido.");
            // The redirect points into the scope's own site root, so the scope survives the
            // redirect.
            response.set_header ("Location", scope.siteUrl + "/tienda/");
            break;

        case FaultKind::empty500:
            // No body is set; the service's error handler leaves 500 answers alone, so this one
            // stays empty.
            response.status = 500;
            break;

        case FaultKind::unauthorized:
            answerError (response, 401, "invalid_token", "Tu sesión no es válida o ha caducado. Vuelve a iniciar sesión.");
            break;

        case FaultKind::page:
            response.status = 200;
            response.set_content ("<!DOCTYPE html><html><head><title>TAVRIN</title></head><body><p>Página de la tienda</p></body></html>",
                                  "text/html; charset=utf-8");
            break;

        case FaultKind::neverAnswer:
            answerNever (request, context);
            break;

        // These kinds reach `answerWithRoute` through `scope.fault` instead; they are listed so
        // the switch names every kind.
        case FaultKind::stallAfter:
        case FaultKind::dropAfter:
        case FaultKind::ignoreRange:
        case FaultKind::wrongRange:
        case FaultKind::changeEtag:
            break;
    }
}
} // namespace kvl::standin
