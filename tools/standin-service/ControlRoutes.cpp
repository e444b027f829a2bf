/*
 * Loopback-only test controls under /__control: per-scope faults, a scope's clock shift, update
 * and Club variants, a package offered first, resets, and the list of recorded requests. Each POST
 * handler gets the JSON object body, resolves the scope with namedScope, validates its own
 * members, writes into context.faults (whose tables can refuse with 507), and answers with the
 * scope's addresses. jsonObjectBody and namedScope write their own error answers, so a handler
 * only returns when either gives nothing. listRequests reads the scope from the query instead.
 */
#include "ClubVariants.h"
#include "HttpAnswers.h"
#include "Routes.h"

#include <algorithm>

namespace kvl::standin
{
namespace
{
    // Upper bound for an oversize fault's "bytes", the same 16777216 that the error message names.
    constexpr juce::int64 largestOversize = 16 * 1024 * 1024;
    // Ten years of 366 days in seconds (316224000), compared with the absolute value so that a
    // shift may go forwards or backwards.
    constexpr juce::int64 largestClockShift = 10LL * 366 * 24 * 60 * 60;

    /** The scope a control request names ("scope" member, empty for the
        unscoped service); answers 400 for an invalid name. */
    std::optional<std::string> namedScope (const juce::var& body, httplib::Response& response)
    {
        if (! body.hasProperty ("scope"))
            return std::string();

        const auto name = body["scope"].toString().toStdString();

        // The text is taken before the type check, so a number such as 7 would become "7" and pass
        // the name rule; isString rejects it.
        if (! body["scope"].isString() || ! isValidScopeName (name))
        {
            answerError (response, 400, "invalid_scope", "A scope is 1 to 64 characters of a-z, 0-9, \"-\" and \"_\".");
            // The 400 is already written, so callers only have to return on nullopt.
            return std::nullopt;
        }

        return name;
    }

    // Used whenever faults.set, shiftClock or setSwitch returns false.
    void answerTablesFull (httplib::Response& response)
    {
        answerError (response, 507, "too_many_faults", "The fault tables are full; reset some scopes.");
    }

    juce::var scopeAddresses (const ServiceContext& context, const std::string& scope)
    {
        RequestScope addresses;
        // The unscoped service uses the plain origin; scope "a1" gives origin + "/__scope/a1".
        addresses.siteUrl = context.origin + (scope.empty() ? std::string() : "/__scope/" + scope);

        // base_url is whatever RequestScope::apiUrl derives from that site URL.
        return object ({ { "scope", juce::String (scope) },
                         { "site_url", juce::String (addresses.siteUrl) },
                         { "base_url", juce::String (addresses.apiUrl()) } });
    }

    void setFault (ServiceContext& context, const httplib::Request& request, httplib::Response& response)
    {
        const auto body = jsonObjectBody (request, response);
        // A failed body leaves the scope empty too, so the single check below covers both
        // failures.
        const auto scope = body ? namedScope (*body, response) : std::nullopt;

        if (! scope)
            return;

        const auto path = (*body)["path"].toString().toStdString();
        const auto kind = faultKindNamed ((*body)["fault"].toString().toStdString());

        // The path must be absolute and at most 2048 characters, and the fault name must be known;
        // any of these failing gives the same 400.
        if (path.empty() || path.front() != '/' || path.size() > 2048 || ! kind)
            return answerError (response, 400, "invalid_fault", "Give \"path\" (starting with \"/\") and \"fault\": oversize, stall, redirect, empty500, unauthorized, page, never_answer, stall_after, drop_after, ignore_range, wrong_range or change_etag.");

        Fault fault;
        fault.kind = *kind;

        // Without "times" the fault keeps Fault's default for remaining.
        if (body->hasProperty ("times"))
        {
            const auto times = (*body)["times"];

            // Only an int counts here, so a value needing 64 bits is refused even though it is at
            // least 1.
            if (! times.isInt() || static_cast<int> (times) < 1)
                return answerError (response, 400, "invalid_fault", "\"times\" must be a whole number of at least 1.");

            fault.remaining = static_cast<int> (times);
        }

        // The cutting faults require "bytes"; a missing member is void, not a number, so it gets
        // the 400 as well.
        if (cutsBody (*kind))
        {
            const auto bytes = (*body)["bytes"];

            // Unlike "times", a 64-bit number is allowed here.
            if (! (bytes.isInt() || bytes.isInt64()) || static_cast<juce::int64> (bytes) < 0)
                return answerError (response, 400, "invalid_fault", std::string (nameOf (*kind)) + " needs \"bytes\": how many body bytes to send before the cut, 0 or more.");

            fault.bytes = static_cast<juce::int64> (bytes);
        }
        else if (body->hasProperty ("bytes"))
        {
            const auto bytes = (*body)["bytes"];

            // Any other fault that sets "bytes" is refused, and for oversize the value must lie in
            // 14 to 16777216; an oversize fault without "bytes" keeps Fault's default.
            if (*kind != FaultKind::oversize || ! (bytes.isInt() || bytes.isInt64())
                || static_cast<juce::int64> (bytes) < 14 || static_cast<juce::int64> (bytes) > largestOversize)
                return answerError (response, 400, "invalid_fault", "\"bytes\" belongs to the oversize fault (14 to 16777216) and the stall_after and drop_after faults.");

            fault.bytes = static_cast<juce::int64> (bytes);
        }

        if (! context.faults.set (*scope, path, fault))
            return answerTablesFull (response);

        auto answer = scopeAddresses (context, *scope);
        answer.getDynamicObject()->setProperty ("path", juce::String (path));
        answer.getDynamicObject()->setProperty ("fault", nameOf (fault.kind));

        // Only the cutting faults echo "bytes"; an oversize limit is stored but not repeated in
        // the answer.
        if (cutsBody (fault.kind))
            answer.getDynamicObject()->setProperty ("bytes", fault.bytes);

        answerJson (response, 200, answer);
    }

    void shiftClock (ServiceContext& context, const httplib::Request& request, httplib::Response& response)
    {
        const auto body = jsonObjectBody (request, response);
        const auto scope = body ? namedScope (*body, response) : std::nullopt;

        if (! scope)
            return;

        const auto seconds = (*body)["advance_seconds"];

        // Negative values are allowed, so a test can move the scope's clock back by at most the
        // same span.
        if (! (seconds.isInt() || seconds.isInt64()) || std::abs (static_cast<juce::int64> (seconds)) > largestClockShift)
            return answerError (response, 400, "invalid_clock", "\"advance_seconds\" must be a whole number of seconds within ten years.");

        if (! context.faults.shiftClock (*scope, static_cast<juce::int64> (seconds)))
            return answerTablesFull (response);

        auto answer = scopeAddresses (context, *scope);
        // Reports the offset as the fault tables hold it after this shift.
        answer.getDynamicObject()->setProperty ("clock_offset", context.faults.clockOffset (*scope));
        answerJson (response, 200, answer);
    }

    void reset (ServiceContext& context, const httplib::Request& request, httplib::Response& response)
    {
        const auto body = jsonObjectBody (request, response, true);
        const auto scope = body ? namedScope (*body, response) : std::nullopt;

        if (! scope)
            return;

        // A missing "all" converts to false. With "all" every scope is cleared and the named scope
        // only decides which addresses the answer shows.
        if (static_cast<bool> ((*body)["all"]))
        {
            context.faults.resetAll();
            context.requests.resetAll();
        }
        else
        {
            // Faults and the request log of the scope are cleared together, so a test starts from
            // no faults and no recorded requests.
            context.faults.reset (*scope);
            context.requests.reset (*scope);
        }

        answerJson (response, 200, scopeAddresses (context, *scope));
    }

    void setUpdateVariant (ServiceContext& context, const httplib::Request& request, httplib::Response& response)
    {
        const auto body = jsonObjectBody (request, response);
        const auto scope = body ? namedScope (*body, response) : std::nullopt;

        if (! scope)
            return;

        const auto variant = updateVariantNamed ((*body)["update"].toString().toStdString());

        if (! variant)
            return answerError (response, 400, "invalid_update", "Give \"update\": normal, bad_signature, reencoded_payload, older_version, foreign_host, wrong_size, wrong_digest, extra_byte, redirect, not_found, largest_manifest or oversized_manifest.");

        // "normal" is stored as an empty switch value, not as its name; any other variant is
        // stored by name.
        if (! context.faults.setSwitch (*scope, updateSwitch, *variant == UpdateVariant::normal ? std::string() : nameOf (*variant)))
            return answerTablesFull (response);

        auto answer = scopeAddresses (context, *scope);
        answer.getDynamicObject()->setProperty ("update", nameOf (*variant));
        // Built from the answer's own site_url, so a scoped manifest address carries the
        // "/__scope/<name>" prefix.
        answer.getDynamicObject()->setProperty ("manifest_url", answer["site_url"].toString() + updateFolderPath + updateManifestName);
        answerJson (response, 200, answer);
    }

    void offerPackage (ServiceContext& context, const httplib::Request& request, httplib::Response& response)
    {
        const auto body = jsonObjectBody (request, response);
        const auto scope = body ? namedScope (*body, response) : std::nullopt;

        if (! scope)
            return;

        const auto filename = (*body)["package"].toString().toStdString();
        const auto& packages = context.fixtures.packages;
        // Exact filename match against packages.json; the first package with that name is used.
        const auto package = std::find_if (packages.begin(), packages.end(), [&filename] (const PackageDescription& candidate)
                                           { return candidate.filename == filename; });

        if (package == packages.end())
            return answerError (response, 400, "invalid_package", "Give \"package\": the file name of a package in packages.json.");

        // The switch is keyed by product and platform; answerDownloads reads the same key to pick
        // the package listed first.
        if (! context.faults.setSwitch (*scope, offerSwitch (package->product, package->platform), filename))
            return answerTablesFull (response);

        auto answer = scopeAddresses (context, *scope);
        answer.getDynamicObject()->setProperty ("product", juce::String (package->product));
        answer.getDynamicObject()->setProperty ("platform", juce::String (package->platform));
        answer.getDynamicObject()->setProperty ("package", juce::String (filename));
        answerJson (response, 200, answer);
    }

    void setClubVariant (ServiceContext& context, const httplib::Request& request, httplib::Response& response)
    {
        const auto body = jsonObjectBody (request, response);
        const auto scope = body ? namedScope (*body, response) : std::nullopt;

        if (! scope)
            return;

        const auto variant = clubVariantNamed ((*body)["club"].toString().toStdString());

        if (! variant)
            return answerError (response, 400, "invalid_club", "Give \"club\": normal, unavailable, server_error, price_as_string, tax_missing, other_currency or two_club_plans.");

        if (! context.faults.setSwitch (*scope, clubSwitch, *variant == ClubVariant::normal ? std::string() : nameOf (*variant)))
            return answerTablesFull (response);

        auto answer = scopeAddresses (context, *scope);
        answer.getDynamicObject()->setProperty ("club", nameOf (*variant));
        answerJson (response, 200, answer);
    }

    /** GET /__control/requests?scope=: the scope's last requests, oldest
        first. */
    void listRequests (ServiceContext& context, const httplib::Request& request, httplib::Response& response)
    {
        // Without the parameter this is the empty string, which selects the unscoped service's
        // requests.
        const auto scope = request.get_param_value ("scope");

        // Validated only when the parameter is present, so leaving it out is allowed.
        if (request.has_param ("scope") && ! isValidScopeName (scope))
            return answerError (response, 400, "invalid_scope", "A scope is 1 to 64 characters of a-z, 0-9, \"-\" and \"_\".");

        juce::Array<juce::var> list;

        // A missing range becomes JSON null; bytes_sent is read with load() as a single snapshot.
        for (const auto& entry : context.requests.of (scope))
            list.add (object ({ { "method", juce::String (entry->method) },
                                { "path", juce::String (entry->path) },
                                { "range", entry->range ? juce::var (juce::String (*entry->range)) : juce::var() },
                                { "status", entry->status },
                                { "bytes_sent", entry->bytesSent.load() } }));

        answerJson (response, 200, juce::var (list));
    }

    /** Control requests are taken from this computer only. */
    template <void (*action) (ServiceContext&, const httplib::Request&, httplib::Response&)>
    void fromLoopbackOnly (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope&)
    {
        // An exact text comparison with the IPv4 loopback address; any other remote address gets
        // 403.
        if (request.remote_addr != "127.0.0.1")
            return answerError (response, 403, "forbidden", "Control requests are accepted from 127.0.0.1 only.");

        // The RequestScope argument is not used, because each handler takes its scope from the
        // body or the query.
        action (routes.context, request, response);
    }
} // namespace

// Every control route goes through fromLoopbackOnly, which binds its handler at compile time.
void addControlRoutes (Routes& routes)
{
    routes.post ("/__control/fault", fromLoopbackOnly<setFault>);
    routes.post ("/__control/clock", fromLoopbackOnly<shiftClock>);
    routes.post ("/__control/reset", fromLoopbackOnly<reset>);
    routes.post ("/__control/update", fromLoopbackOnly<setUpdateVariant>);
    routes.post ("/__control/offer", fromLoopbackOnly<offerPackage>);
    routes.post ("/__control/club", fromLoopbackOnly<setClubVariant>);
    routes.get ("/__control/requests", fromLoopbackOnly<listRequests>);
}
} // namespace kvl::standin
