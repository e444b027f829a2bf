#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Access for tests to the stand-in account service that the ctest fixture
    "standin" starts (see tools/standin-service/README.md). A test that uses
    it declares

        PROPERTIES FIXTURES_REQUIRED standin
                   ENVIRONMENT "KVL_STANDIN_STATE=${CMAKE_BINARY_DIR}/standin-state"

    and links kvl_standin_client. */
namespace kvl::test
{
/** The demo account: owns Velmira, Drumforge and KVL Orvane, Club plan "plus". */
inline constexpr const char* standinDemoEmail = "demo@tavrin.test";
inline constexpr const char* standinDemoUser = "demo";
inline constexpr const char* standinDemoPassword = "demo-velmira";

/** The account service's path below the site root. */
inline constexpr const char* standinApiPath = "/wp-json/kvl-center/v1";

/** The update manifest's path below the site root. */
inline constexpr const char* standinManifestPath = "/wp-content/uploads/kvl-center/updates/stable.json";

enum class StandinFault
{
    oversize, ///< 200 with a JSON object of 1048577 bytes
    stall, ///< 200 with headers announcing 1024 bytes, then nothing
    redirect, ///< 302 with a Location header
    empty500, ///< 500 with an empty body
    unauthorized, ///< 401 {"message", "code": "invalid_token"}
    page, ///< 200 with "Content-Type: text/html; charset=utf-8"
    neverAnswer, ///< the request is taken, then nothing is sent until the client gives up
    ignoreRange, ///< package downloads: 200 with the whole file, whatever range was asked for
    wrongRange, ///< package downloads: a range answered 206 with a Content-Range one byte off
    changeEtag ///< package downloads: new validators, as if the file had been replaced
};

/** One request the service received, as GET /__control/requests lists it. */
struct StandinRequest
{
    juce::String method;
    juce::String path; ///< below the site root, without query or scope prefix
    std::optional<juce::String> range; ///< the Range header as sent
    int status = 0;
    juce::int64 bytesSent = 0;
};

class StandinScope;

/** The running service, as found through KVL_STANDIN_STATE. */
class StandinService
{
public:
    /** The service of the fixture; empty when KVL_STANDIN_STATE is unset or
        the service is not listening (no base-url file). */
    static std::optional<StandinService> fromEnvironment();

    /** The service whose state folder is `stateFolder`. */
    static std::optional<StandinService> inFolder (const juce::File& stateFolder);

    const juce::File& stateFolder() const { return state; }

    /** The certificate authority to trust ("ca.pem"). */
    juce::File caFile() const;

    /** "https://127.0.0.1:<port>/wp-json/kvl-center/v1" */
    const juce::String& baseUrl() const { return base; }

    /** "https://127.0.0.1:<port>" */
    juce::String siteUrl() const;

    /** "127.0.0.1:<port>", the form of the program's host build settings. */
    juce::String host() const;

    int port() const { return portNumber; }

    /** Points SSL_CERT_FILE of this process at caFile(). */
    void trustCertificate() const;

    /** The code "sent" for a code challenge (read from the outbox); empty
        when none was sent for it. */
    juce::String codeFor (const juce::String& challengeId) const;

    /** Signs in with a password; the session token, or empty on failure. */
    juce::String signIn (const juce::String& identifier, const juce::String& password) const;

    /** A scope of its own for one test (see StandinScope); `hint` becomes
        part of its name, which shows in the service's log. */
    StandinScope newScope (const juce::String& hint = "test") const;

private:
    StandinService (juce::File stateFolder, juce::String baseUrl, int port);

    juce::File state;
    juce::String base;
    int portNumber = 0;
};

/** A private view of the shared service for one test: the same endpoints
    and data under siteUrl() and baseUrl(), with faults and a clock that no
    other test sees. Package addresses in its downloads answers lead back
    into the scope. Its faults and clock are reset on destruction. */
class StandinScope
{
public:
    StandinScope (const StandinService& service, juce::String name);
    ~StandinScope();

    StandinScope (StandinScope&& other) noexcept;
    StandinScope& operator= (StandinScope&&) = delete;
    StandinScope (const StandinScope&) = delete;
    StandinScope& operator= (const StandinScope&) = delete;

    const juce::String& name() const { return scopeName; }

    /** The service's site URL + "/__scope/<name>". */
    juce::String siteUrl() const;

    /** siteUrl() + "/wp-json/kvl-center/v1", a base URL for the API client. */
    juce::String baseUrl() const;

    /** Makes requests to `path` (below the site root, e.g.
        "/wp-json/kvl-center/v1/library" or "/downloads/Velmira-3.0.18-macOS.pkg",
        without query) answer with the fault; for the next `times` requests,
        or until reset() when `times` is 0. */
    juce::Result setFault (const juce::String& path, StandinFault fault, int times = 0);

    /** The oversize fault with a body of exactly `bytes` bytes (14 to 16 MiB). */
    juce::Result setOversize (const juce::String& path, juce::int64 bytes, int times = 0);

    /** The route's real answer, its body cut off after `bytes` bytes, then
        silence until the client gives up. */
    juce::Result setStallAfter (const juce::String& path, juce::int64 bytes, int times = 0);

    /** The route's real answer, its body cut off after `bytes` bytes, then
        the connection ends. */
    juce::Result setDropAfter (const juce::String& path, juce::int64 bytes, int times = 0);

    /** The scope's last requests (up to 200), oldest first. */
    std::vector<StandinRequest> requests() const;

    /** Moves the scope's clock forward (negative: back) for session and
        code expiry. */
    juce::Result advanceClock (juce::int64 seconds);

    /** Lists a package of packages.json (by file name, e.g. one of the
        broken ones) first in its product's downloads answers. */
    juce::Result offer (const juce::String& packageFilename);

    /** Serves the update channel in a variant: "normal", "bad_signature",
        "reencoded_payload", "older_version", "foreign_host", "wrong_size",
        "wrong_digest", "extra_byte", "redirect", "not_found",
        "largest_manifest" or "oversized_manifest". */
    juce::Result setUpdate (const juce::String& variant);

    /** Serves the Club answers in a variant: "normal", "unavailable",
        "server_error", "price_as_string", "tax_missing", "other_currency"
        or "two_club_plans". */
    juce::Result setClub (const juce::String& variant);

    /** The update manifest's address inside the scope. */
    juce::String manifestUrl() const;

    /** Switches a PLUS endpoint ("catalogue", "access" or "media") into one
        of its variants or failures (see the service's README); "normal"
        switches back. */
    juce::Result setPlus (const juce::String& endpoint, const juce::String& fault);

    /** Every PLUS media grant issued in the scope so far counts as expired
        from now on. */
    juce::Result expirePlusGrants();

    /** How many PLUS grant and media range requests the scope has had. */
    struct PlusRequests
    {
        int access = 0, media = 0;
    };

    PlusRequests plusRequests() const;

    /** Clears the scope's faults and clock. */
    juce::Result reset();

private:
    juce::Result control (const juce::String& endpoint, juce::DynamicObject::Ptr body, juce::var* answer = nullptr) const;
    juce::Result setSizedFault (const juce::String& path, const char* fault, juce::int64 bytes, int times);

    StandinService service;
    juce::String scopeName;
    bool owned = true;
};
} // namespace kvl::test
