#pragma once

#include "ServiceContext.h"

#include <httplib.h>

#include <optional>
#include <string>

/** Registration of the service's endpoints. Each group of endpoints lives in
    a file of its own with one add...Routes function; a new group is
    one more such file and one more line in Service.cpp. */
namespace kvl::standin
{
class Routes
{
public:
    /** One endpoint: it answers the request in `response`. */
    using Endpoint = void (*) (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope);

    Routes (httplib::Server& server, ServiceContext& context);

    /** Paths are regular expressions over the whole path below the site
        root; the api... forms prefix them with the account service's
        namespace. */
    void get (const std::string& pattern, Endpoint endpoint);
    void post (const std::string& pattern, Endpoint endpoint);
    void apiGet (const std::string& pattern, Endpoint endpoint);
    void apiPost (const std::string& pattern, Endpoint endpoint);

    /** Answers 404 for every path no group claimed; registered last. */
    void addFallback();

    /** The signed-in account of a request with a valid bearer token; without
        one, answers 401 and gives nothing. */
    const Account* requireAccount (const httplib::Request& request, httplib::Response& response, const RequestScope& scope) const;

    ServiceContext& context;

private:
    httplib::Server::Handler wrap (Endpoint endpoint);
    /** The test fault switched on for the request's path in its scope, if any. */
    std::optional<Fault> faultFor (const httplib::Request& request, const RequestScope& scope);

    /** The route's answer, changed or cut by the scope's fault when it has
        one (changesRouteAnswer). */
    void answerWithRoute (Endpoint endpoint, const httplib::Request& request, httplib::Response& response, const RequestScope& scope);

    /** Answers in place of the route, for the faults that do not change
        the route's own answer. */
    void answerWithFault (const Fault& fault, const httplib::Request& request, httplib::Response& response, const RequestScope& scope);

    httplib::Server& server;
};

/** The scope, clock and addresses of a request (see TestFaults.h). */
RequestScope scopeOf (const httplib::Request& request, const ServiceContext& context);

/** The "platform" query parameter: one of the known platform words.
    Without one, `fallback` is taken (when not empty); anything else is
    answered with 400 and gives nothing. */
std::optional<std::string> requestedPlatform (const httplib::Request& request, httplib::Response& response, const std::string& fallback);

/** The header through which the scope of a request travels from the
    routing stage to the handlers; a client's own value is discarded. */
inline constexpr const char* scopeHeader = "X-Kvl-Standin-Scope";

/** Marks an answer produced by a test fault. */
inline constexpr const char* faultHeader = "X-Kvl-Standin-Fault";

void addAuthRoutes (Routes& routes);
void addLibraryRoutes (Routes& routes);
void addClubRoutes (Routes& routes);
void addDownloadRoutes (Routes& routes);
void addPageRoutes (Routes& routes);
void addUpdateRoutes (Routes& routes);
void addPlusRoutes (Routes& routes);
void addControlRoutes (Routes& routes);
} // namespace kvl::standin
