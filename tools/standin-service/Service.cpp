#include "Service.h"

#include "HttpAnswers.h"

#include <openssl/ssl.h>

#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>

namespace kvl::standin
{
namespace
{
    constexpr size_t largestRequestBody = 64 * 1024;
    constexpr size_t connectionThreads = 32;

    /** The library parses Range headers itself and would cut our answers
        again (with a wrong Content-Range); forgetting its parse leaves the
        header to the handlers. The request object is the library's own,
        non-const one, passed to the hooks by reference. */
    httplib::Request& writable (const httplib::Request& request)
    {
        return const_cast<httplib::Request&> (request);
    }

    /** A path or parameter as a log shows it: printable ASCII, everything
        else percent-encoded, so no request can forge or garble log lines. */
    std::string printable (const std::string& text)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string result;

        for (auto c : text)
        {
            const auto byte = static_cast<unsigned char> (c);

            if (byte >= 0x20 && byte < 0x7f)
                result.push_back (c);
            else
                result += { '%', digits[byte >> 4], digits[byte & 0x0f] };
        }

        return result;
    }

    bool isSecretParameter (const std::string& name)
    {
        const auto lower = juce::String (name).toLowerCase();
        return lower.contains ("token") || lower.contains ("code") || lower.contains ("key")
               || lower.contains ("password") || lower.contains ("sig");
    }

    std::string logLine (const httplib::Request& request, const httplib::Response& response)
    {
        const auto now = std::time (nullptr);
        std::tm local {};
        localtime_r (&now, &local);

        char clock[16] {};
        std::strftime (clock, sizeof (clock), "%H:%M:%S", &local);

        std::ostringstream line;
        line << "[standin] " << clock << " " << printable (request.method) << " " << printable (request.path);

        // Only the query of the address: the library also parses form bodies
        // into parameters, and a body may hold a password.
        const auto query = request.target.find ('?');
        auto separator = '?';

        if (query != std::string::npos)
        {
            std::istringstream parameters (request.target.substr (query + 1));

            for (std::string parameter; std::getline (parameters, parameter, '&');)
            {
                const auto name = parameter.substr (0, parameter.find ('='));
                line << separator << printable (isSecretParameter (name) ? name + "=…" : parameter);
                separator = '&';
            }
        }

        line << " -> " << response.status;

        if (const auto scope = request.get_header_value (scopeHeader); ! scope.empty())
            line << " [scope " << scope << "]";

        if (const auto fault = response.get_header_value (faultHeader); ! fault.empty())
            line << " [fault " << fault << "]";

        return line.str();
    }

    std::pair<std::string, std::string> libraryError (int status)
    {
        switch (status)
        {
            case 400:
                return { "bad_request", "Solicitud no válida." };
            case 413:
                return { "payload_too_large", "El cuerpo de la solicitud es demasiado grande." };
            case 414:
                return { "uri_too_long", "La dirección es demasiado larga." };
            case 416:
                return { "range_not_satisfiable", "El rango pedido no es válido." };
            default:
                return { "http_" + std::to_string (status), "Error " + std::to_string (status) + "." };
        }
    }
    httplib::TaskQueue* makeConnectionThreads()
    {
        return new httplib::ThreadPool (connectionThreads);
    }

    httplib::Server::HandlerResponse prepareRequest (const httplib::Request& request, httplib::Response&)
    {
        auto& mutableRequest = writable (request);
        mutableRequest.ranges.clear();
        mutableRequest.headers.erase (scopeHeader);
        return httplib::Server::HandlerResponse::Unhandled;
    }

    /** Also serves "/__scope/<name>/<path>" as "/<path>" within the scope. */
    httplib::Server::HandlerResponse prepareScopedRequest (const httplib::Request& request, httplib::Response& response)
    {
        prepareRequest (request, response);

        static const std::string scopePrefix = "/__scope/";

        if (request.path.rfind (scopePrefix, 0) == 0)
        {
            const auto rest = request.path.substr (scopePrefix.size());
            const auto slash = rest.find ('/');
            const auto name = rest.substr (0, slash);

            if (slash != std::string::npos && isValidScopeName (name))
            {
                auto& mutableRequest = writable (request);
                mutableRequest.path = rest.substr (slash);
                mutableRequest.set_header (scopeHeader, name);
            }
        }

        return httplib::Server::HandlerResponse::Unhandled;
    }

    /** Errors the library answers by itself (malformed requests, bodies over
        the limit, unreadable ranges) get the service's JSON form too. */
    httplib::Server::HandlerResponse answerLibraryError (const httplib::Request& request, httplib::Response& response)
    {
        writable (request).ranges.clear();

        if (! response.body.empty() || response.has_header (faultHeader) || response.status == 500)
            return httplib::Server::HandlerResponse::Unhandled;

        const auto [code, message] = libraryError (response.status);
        answerError (response, response.status, code, message);
        return httplib::Server::HandlerResponse::Handled;
    }

    void logRequest (const httplib::Request& request, const httplib::Response& response)
    {
        static std::mutex consoleLock;
        const auto line = logLine (request, response);

        const std::lock_guard guard (consoleLock);
        std::cout << line << std::endl;
    }
} // namespace

Service::Service (ServiceContext& serviceContext, const ServerIdentity& identity)
    : context (serviceContext),
      server (identity.certificate.get(), identity.key.get()),
      routes (server, serviceContext)
{
    configure();
}

bool Service::isValid() const
{
    return server.is_valid();
}

int Service::bind (int port)
{
    if (port == 0)
        return server.bind_to_any_port ("127.0.0.1");

    return server.bind_to_port ("127.0.0.1", port) ? port : -1;
}

bool Service::run()
{
    return server.listen_after_bind();
}

void Service::stop()
{
    server.stop();
}

void Service::configure()
{
    if (auto* tls = server.ssl_context())
        SSL_CTX_set_min_proto_version (tls, TLS1_2_VERSION);

    server.new_task_queue = makeConnectionThreads;

    // Only SO_REUSEADDR. The library's default, SO_REUSEPORT alone, would let a
    // second service bind the same port and take some of its connections, and
    // the connections it leaves in TIME_WAIT would keep a server without that
    // option (a test's, or this service restarted) from binding the port.
    server.set_socket_options ([] (socket_t socket)
                               {
                                   int yes = 1;
                                   ::setsockopt (socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes)); });
    server.set_payload_max_length (largestRequestBody);
    server.set_keep_alive_max_count (100);

    if (context.options.testFaults)
        server.set_pre_routing_handler (prepareScopedRequest);
    else
        server.set_pre_routing_handler (prepareRequest);

    server.set_error_handler (httplib::Server::HandlerWithResponse (answerLibraryError));
    server.set_logger (logRequest);

    addAuthRoutes (routes);
    addLibraryRoutes (routes);
    addClubRoutes (routes);
    addDownloadRoutes (routes);
    addPageRoutes (routes);
    addUpdateRoutes (routes);
    addPlusRoutes (routes);

    if (context.options.testFaults)
        addControlRoutes (routes);

    routes.addFallback();
}
} // namespace kvl::standin
