/*
 * Serves the PLUS video endpoints: a catalogue listing, an access call that issues a short-lived
 * media grant and returns its token, and a media call that checks the token's grant and serves
 * byte ranges of its file. Each request runs in a test scope; with test faults on, a per-scope
 * switch for each endpoint picks either a shared error answer or an endpoint-specific
 * misbehaviour. Grants and request counts live in the shared PlusGrants, so access must run before
 * media can succeed. The control route sets the switches, can expire a scope's grants and reports
 * its counts.
 */
#include "ByteRanges.h"
#include "HttpAnswers.h"
#include "Routes.h"

#include <chrono>
#include <map>
#include <set>
#include <thread>

// The PLUS video endpoints, for accounts on the "plus" plan: the catalogue,
// short-lived media grants, and single byte ranges of the granted files.
// Tests switch each endpoint into a failure of its own per scope through
// POST /__control/plus.
namespace kvl::standin
{
namespace
{
    // Grant lifetimes in seconds on the scope's clock: a grant issued at now 1000 expires at 1120,
    // or at 1005 under "short_lived".
    constexpr juce::int64 grantLifetimeSeconds = 120;
    constexpr juce::int64 shortGrantLifetimeSeconds = 5;
    // Upper bound on a "stall" answer, so a client that never hangs up can't hold a worker
    // forever.
    constexpr auto longestStall = std::chrono::seconds (60);

    // Switch names in the scope's switch table.
    const std::string catalogueSwitch = "plus catalogue";
    const std::string accessSwitch = "plus access";
    const std::string mediaSwitch = "plus media";

    // One entry of errorAnswers: the HTTP status, the error code and the message answerError
    // sends.
    struct ErrorAnswer
    {
        int status;
        const char* code;
        const char* message;
    };

    /** Failures any of the endpoints can be switched into. */
    const std::map<std::string, ErrorAnswer>& errorAnswers()
    {
        // The key is the switch value and need not equal the code sent: "unavailable" answers with
        // code "service_unavailable".
        static const std::map<std::string, ErrorAnswer> answers {
            { "rest_no_route", { 404, "rest_no_route", "No se ha encontrado ninguna ruta que coincida con la URL y el m\xc3\xa9todo de la solicitud." } },
            { "pilot_forbidden", { 403, "pilot_forbidden", "Esta cuenta no participa en el piloto de v\xc3\xad"
                                                           "deos PLUS." } },
            { "plus_dependencies_unavailable", { 503, "plus_dependencies_unavailable", "Faltan complementos de WordPress para los v\xc3\xad"
                                                                                       "deos PLUS." } },
            { "unsupported_media", { 415, "unsupported_media", "Formato de v\xc3\xad"
                                                               "deo no admitido." } },
            { "rate_limited", { 429, "rate_limited", "Demasiadas solicitudes." } },
            { "unavailable", { 503, "service_unavailable", "El servicio no est\xc3\xa1 disponible." } },
        };
        return answers;
    }

    // Misbehaviours only the access or the media endpoint understands; isKnownFault checks names
    // against these before storing them.
    const std::set<std::string> accessFaults { "other_size", "thumbnail_grant", "short_lived" };
    const std::set<std::string> mediaFaults { "range_ignored", "wrong_total", "wrong_type", "stall", "close_early", "expired" };

    bool isKnownFault (const std::string& target, const std::string& name)
    {
        // "normal" and the shared error names are accepted for every target.
        if (name == "normal" || errorAnswers().count (name) != 0)
            return true;

        // Catalogue switches take catalogue variant names instead of a fixed set.
        if (target == "catalogue")
            return plusCatalogueNamed (name).has_value();

        return (target == "access" ? accessFaults : mediaFaults).count (name) != 0;
    }

    std::string switchOf (const Routes& routes, const RequestScope& scope, const std::string& name)
    {
        // Empty when test faults are off, so no switch table is read and every endpoint behaves
        // normally.
        return routes.context.options.testFaults ? routes.context.faults.switchValue (scope.name, name) : std::string();
    }

    /** Answers a switched-on failure of the shared table; false when none is on. */
    bool answeredWithError (httplib::Response& response, const std::string& fault)
    {
        // An empty or endpoint-specific fault finds no entry here and leaves the endpoint to
        // handle it.
        const auto found = errorAnswers().find (fault);

        if (found == errorAnswers().end())
            return false;

        answerError (response, found->second.status, found->second.code, found->second.message);
        // Tags the answer with the fault name so a test can tell a switched failure from a real
        // one.
        response.set_header (faultHeader, fault);
        return true;
    }

    /** The signed-in account, when it is on the PLUS plan; answers 401 or
        403 otherwise. */
    const Account* requirePlusAccount (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        const auto* account = routes.requireAccount (request, response, scope);

        if (account == nullptr)
            return nullptr;

        // The plan check only looks at the account's "club" member being exactly "plus".
        if (account->club == "plus")
            return account;

        // Two distinct 403 codes: no_club when planOf finds no plan at all, not_in_plan when there
        // is one but it isn't PLUS.
        if (routes.context.fixtures.planOf (*account) == nullptr)
            answerError (response, 403, "no_club", "Tu cuenta no tiene una suscripci\xc3\xb3n Club activa.");
        else
            answerError (response, 403, "not_in_plan", "Los v\xc3\xad"
                                                       "deos PLUS forman parte del plan Club PLUS.");

        return nullptr;
    }

    void videos (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        const auto fault = switchOf (routes, scope, catalogueSwitch);

        // The switched error comes before the account check, so it is answered even for a request
        // that isn't signed in.
        if (answeredWithError (response, fault) || requirePlusAccount (routes, request, response, scope) == nullptr)
            return;

        // A catalogue variant name picks that variant; an empty switch or a shared error name
        // yields no variant and falls back to normal.
        answerJson (response, 200, routes.context.plusShelf.catalogue (plusCatalogueNamed (fault).value_or (PlusCatalogue::normal)));
    }

    void access (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        auto& grants = routes.context.plusGrants;
        // Counted first, so the counts include requests that then fail for any reason.
        grants.countAccess (scope.name);

        const auto fault = switchOf (routes, scope, accessSwitch);

        if (answeredWithError (response, fault) || requirePlusAccount (routes, request, response, scope) == nullptr)
            return;

        const auto body = jsonObjectBody (request, response);

        if (! body)
            return;

        const auto kind = stringMember (*body, "kind");

        if (kind != "video" && kind != "thumbnail")
            return answerError (response, 400, "invalid_kind", "\"kind\" debe ser \"video\" o \"thumbnail\".");

        // matches[1] is the video id captured from the path; find also knows the numbered entries
        // of the long catalogues.
        const auto* video = routes.context.plusShelf.find (request.matches[1].str());

        if (video == nullptr)
            return answerError (response, 404, "video_not_found", "Este v\xc3\xad"
                                                                  "deo no existe o ya no est\xc3\xa1 publicado.");

        if (kind == "thumbnail" && ! video->thumbnailAvailable)
            return answerError (response, 404, "thumbnail_not_found", "Este v\xc3\xad"
                                                                      "deo no tiene miniatura.");

        // Under "thumbnail_grant" a video request is answered with the thumbnail's file and JPEG
        // type, a grant the client did not ask for.
        const auto thumbnail = kind == "thumbnail" || fault == "thumbnail_grant";

        PlusGrant grant;
        grant.scope = scope.name;
        grant.file = thumbnail ? video->thumbnail : video->video;
        grant.contentType = thumbnail ? "image/jpeg" : "video/mp4";
        // "other_size" states one byte more than the file holds: a 2,000,000-byte file is granted
        // with size 2,000,001.
        grant.size = grant.file.getSize() + (fault == "other_size" ? 1 : 0);
        grant.expiresAt = scope.now + (fault == "short_lived" ? shortGrantLifetimeSeconds : grantLifetimeSeconds);

        // The grant's own scope.now is passed so that pruning ages only this scope's grants on its
        // own clock.
        const auto token = grants.issue (grant, scope.now);

        answerJson (response, 200, object ({ { "schema_version", 1 }, { "media_token", juce::String (token) }, { "expires_at", grant.expiresAt }, { "size", grant.size }, { "content_type", juce::String (grant.contentType) }, { "codec", thumbnail ? "jpeg" : "h264" } }));
    }

    std::string mediaToken (const httplib::Request& request)
    {
        static const std::string scheme = "KVLMedia ";
        const auto authorization = request.get_header_value ("Authorization");
        // rfind at position 0 tests for the prefix; a header without it yields an empty token.
        return authorization.rfind (scheme, 0) == 0 ? authorization.substr (scheme.size()) : std::string();
    }

    /** The headers of the range, then nothing until the client hangs up. */
    void stallAfterHeaders (const httplib::Request& request, httplib::Response& response, const ServiceContext& context, size_t length, const std::string& type)
    {
        // The socket is only available over TLS; over plain HTTP it stays -1 and only stopping or
        // the time limit end the wait.
        const auto socket = request.ssl != nullptr ? SSL_get_fd (request.ssl) : -1;

        // The declared length still goes out in the headers, so the client waits for bytes that
        // never come.
        response.set_content_provider (length, type, [socket, &context] (size_t, size_t, httplib::DataSink&)
                                       {
            const auto started = std::chrono::steady_clock::now();

            // Polls every 20 ms; context is captured by reference, so it must outlive the
            // response.
            while (! context.stopping.load() && std::chrono::steady_clock::now() - started < longestStall
                   && (socket < 0 || ! peerHasClosed (socket)))
                std::this_thread::sleep_for (std::chrono::milliseconds (20));

            // Returning false makes the provider give up, which ends the response without any body
            // bytes.
            return false; });
    }

    /** The headers of the whole range, half of its bytes, then the end of
        the connection. */
    void closeEarly (httplib::Response& response, const juce::File& file, std::uint64_t first, std::uint64_t length, const std::string& type)
    {
        // Held by a shared pointer because the provider lambda is kept and run after this function
        // returns.
        auto bytes = std::make_shared<juce::MemoryBlock>();

        // Reads only half the range: for a 1000-byte range the headers promise 1000 bytes and 500
        // are read.
        if (juce::FileInputStream input (file); input.openedOk() && input.setPosition ((juce::int64) first))
            input.readIntoMemoryBlock (*bytes, (juce::int64) (length / 2));

        response.set_content_provider (length, type, [bytes] (size_t offset, size_t, httplib::DataSink& sink)
                                       { return offset == 0 && bytes->getSize() > 0 && sink.write (static_cast<const char*> (bytes->getData()), bytes->getSize()); });
    }

    void media (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        auto& grants = routes.context.plusGrants;
        // Counted before any check, as in access.
        grants.countMedia (scope.name);

        const auto fault = switchOf (routes, scope, mediaSwitch);

        if (answeredWithError (response, fault))
            return;

        // The grant must belong to this scope; a token from another scope is treated like an
        // unknown one.
        const auto grant = grants.find (mediaToken (request), scope.name);

        if (! grant)
            return answerError (response, 401, "media_access_invalid", "El permiso del v\xc3\xad"
                                                                       "deo no es v\xc3\xa1lido.");

        // Expiry is inclusive: a grant with expiresAt 1120 is refused at now 1120. "expired"
        // refuses even a fresh grant.
        if (scope.now >= grant->expiresAt || fault == "expired")
            return answerError (response, 401, "media_access_expired", "El permiso temporal del v\xc3\xad"
                                                                       "deo ha caducado.");

        // The size is taken from the file now, not from the grant, so "other_size" grants disagree
        // with what is served.
        const auto size = (std::uint64_t) std::max<juce::int64> (0, grant->file.getSize());
        const auto range = resolveByteRange (request.get_header_value ("Range"), size);
        const auto type = fault == "wrong_type" ? std::string ("application/octet-stream") : grant->contentType;

        // Set before the branches below so every answer from here on carries the active fault
        // name.
        if (! fault.empty())
            response.set_header (faultHeader, fault);

        if (range.kind == ByteRangeRequest::Kind::unsatisfiable)
        {
            response.set_header ("Content-Range", "bytes */" + std::to_string (size));
            return answerError (response, 416, "range_not_satisfiable", "El rango pedido no est\xc3\xa1 dentro del v\xc3\xad"
                                                                        "deo.");
        }

        // "range_ignored" sends the whole file whatever range was asked for.
        if (range.kind == ByteRangeRequest::Kind::whole || fault == "range_ignored")
            return streamFileBytes (response, grant->file, 0, size, type);

        // Both ends are inclusive: a request for bytes 0-1023 gives length 1024.
        const auto length = range.last - range.first + 1;
        // "wrong_total" states one byte more than the file in the Content-Range total while the
        // served bytes stay correct.
        const auto total = size + (fault == "wrong_total" ? 1 : 0);

        response.status = 206;
        response.set_header ("Content-Range", "bytes " + std::to_string (range.first) + "-" + std::to_string (range.last) + "/" + std::to_string (total));

        if (fault == "stall")
            return stallAfterHeaders (request, response, routes.context, length, type);

        if (fault == "close_early")
            return closeEarly (response, grant->file, range.first, length, type);

        streamFileBytes (response, grant->file, range.first, length, type);
    }

    /** POST /__control/plus {"scope", "catalogue"?, "access"?, "media"?,
        "expire_grants"?}: switches the scope's PLUS endpoints into a
        failure ("normal" switches back), and answers the switches with the
        scope's counts of grant and media requests. */
    void control (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope&)
    {
        // Compares the peer address text, so only IPv4 loopback is accepted.
        if (request.remote_addr != "127.0.0.1")
            return answerError (response, 403, "forbidden", "Control requests are accepted from 127.0.0.1 only.");

        const auto body = jsonObjectBody (request, response, true);

        if (! body)
            return;

        // A missing "scope" gives an empty name that skips the validity check below.
        const auto scope = (*body)["scope"].toString().toStdString();

        if (body->hasProperty ("scope") && ! isValidScopeName (scope))
            return answerError (response, 400, "invalid_scope", "A scope is 1 to 64 characters of a-z, 0-9, \"-\" and \"_\".");

        auto& faults = routes.context.faults;
        const std::pair<const char*, const std::string*> targets[] { { "catalogue", &catalogueSwitch }, { "access", &accessSwitch }, { "media", &mediaSwitch } };

        // Members are applied in this order; an unknown fault in a later member answers 400 after
        // earlier switches have already been set.
        for (const auto& [target, name] : targets)
        {
            if (! body->hasProperty (target))
                continue;

            const auto fault = (*body)[target].toString().toStdString();

            if (! isKnownFault (target, fault))
                return answerError (response, 400, "invalid_fault", "Unknown PLUS fault for \"" + std::string (target) + "\": " + fault + " (see the service's README).");

            // "normal" is stored as an empty value, which switchOf reads as no fault.
            if (! faults.setSwitch (scope, *name, fault == "normal" ? std::string() : fault))
                return answerError (response, 507, "too_many_faults", "The fault tables are full; reset some scopes.");
        }

        if (static_cast<bool> ((*body)["expire_grants"]))
            routes.context.plusGrants.expireAll (scope, juce::Time::currentTimeMillis() / 1000 + faults.clockOffset (scope));

        const auto counts = routes.context.plusGrants.counts (scope);
        const auto current = [&faults, &scope] (const std::string& name)
        {
            const auto value = faults.switchValue (scope, name);
            // Reports an empty switch as "normal", the same word that cleared it.
            return juce::String (value.empty() ? "normal" : value);
        };

        answerJson (response, 200, object ({ { "scope", juce::String (scope) }, { "catalogue", current (catalogueSwitch) }, { "access", current (accessSwitch) }, { "media", current (mediaSwitch) }, { "access_requests", counts.accessRequests }, { "media_requests", counts.mediaRequests } }));
    }
} // namespace

void addPlusRoutes (Routes& routes)
{
    routes.apiGet ("/club/plus/videos", videos);
    routes.apiPost ("/club/plus/videos/([^/]+)/access", access);
    routes.apiGet ("/club/plus/media", media);

    // The control route exists only when test faults are enabled, so ordinary runs can't switch
    // faults.
    if (routes.context.options.testFaults)
        routes.post ("/__control/plus", control);
}
} // namespace kvl::standin
