/*
 * Tests ApiClient against a local HTTPS test server and an in-memory keychain, covering request
 * shape, URL and path rules, answer size limits, error texts, session storage and restore,
 * cancellation and package downloads. The fixture sends every method and path to one replaceable
 * `answer` function, so a test sets the server's behaviour and then builds clients that talk to
 * it. Members are built in declaration order: SSL_CERT_FILE points at the test CA first, then the
 * keychain guard routes keychain calls to the MemoryKeychain, then the server starts in the
 * constructor body. ApiDownloadTest builds on the same fixture and serves a fixed set of package
 * answer shapes by path.
 */
#include "platform/MemoryKeychain.h"
#include "service/ApiClient.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>
#include <kvl/BuildSettings.h>
#include <openssl/sha.h>

#include <limits>
#include <set>

using namespace std::chrono_literals;
using kvl::ApiClient;
using Policy = kvl::ApiClient::SessionPolicy;
using kvl::platform::MemoryKeychain;

namespace
{
// Upper bound for a cancelled call to finish. Cancel fires at 300 ms and the server stalls for up
// to 10 s, so staying under this shows the cancel ended the call rather than the stall running
// out.
constexpr double promptMs = 2000.0;

// Each token is 64 lower-case hex characters (16 × 4). Tests show that an upper-cased or
// 63-character variant is refused.
const juce::String tokenA = juce::String::repeatedString ("0123456789abcdef", 4);
const juce::String tokenB = juce::String::repeatedString ("fedcba9876543210", 4);

// Whole seconds since the epoch, the unit every expires_at in these tests uses.
juce::int64 now() { return juce::Time::currentTimeMillis() / 1000; }

// Builds the shape of a sign-in answer that acceptSession takes and that the keychain item stores.
juce::var session (const juce::String& token, juce::int64 expiresAt)
{
    return kvl::object ({ { "token", token }, { "expires_at", expiresAt } });
}

// Hex SHA-256 of the text with no separators (group size 0), used to predict the keychain account
// name derived from the base URL.
std::string sha256Hex (const std::string& text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256 (reinterpret_cast<const unsigned char*> (text.data()), text.size(), digest);
    return juce::String::toHexString (digest, SHA256_DIGEST_LENGTH, 0).toStdString();
}

/** A fake account service: every request is answered by `answer`, which
    tests replace; by default an empty product list. */
class ApiClientTest : public ::testing::Test
{
protected:
    // One handler serves all four methods on every path and calls `answer` at request time, so a
    // test can reassign `answer` later without registering routes again.
    ApiClientTest()
    {
        auto dispatch = [this] (const httplib::Request& request, httplib::Response& response)
        { answer (request, response); };
        server.routes().Get (".*", dispatch).Post (".*", dispatch).Put (".*", dispatch).Delete (".*", dispatch);
        server.start();
    }

    // Captures status, body and type by value, so the lambda stays valid after this call returns.
    void answerWith (int status, std::string body, std::string type = "application/json")
    {
        answer = [=] (const httplib::Request&, httplib::Response& response)
        {
            response.status = status;
            response.set_content (body, type);
        };
    }

    // Returns the current keychain items.
    std::vector<kvl::platform::GenericPasswordItem> stored() const { return keychain->items(); }

    // Returns text only when exactly one item is stored. With zero or several items the result is
    // empty, so comparing it also catches extra items.
    juce::String storedText() const
    {
        auto items = stored();
        return items.size() == 1 ? items.front().data.toString() : juce::String();
    }

    /** The keychain item of the server's base URL. */
    kvl::platform::GenericPasswordQuery storeName() const
    {
        // Tests add items under this name directly to stand for a session saved by an earlier run
        // of the program.
        return { juce::String::fromUTF8 (kvl::build::keychainService), juce::String (sha256Hex (server.url().toStdString())) };
    }

    // Declared first so the test CA is trusted before the server starts or any client connects,
    // and it stays set until all later members are destroyed.
    kvl::test::ScopedEnvironment trust { "SSL_CERT_FILE", kvl::test::testPki().caFile.getFullPathName().toRawUTF8() };
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    // For the fixture's lifetime, keychain calls from ApiClient go to `keychain`, which the tests
    // inspect and make fail.
    kvl::platform::ScopedKeychainForTesting keychainGuard { keychain };
    kvl::test::TestServer server;
    // Default answer: a 200 JSON body with an empty product list, which also passes the catalogue
    // check on the product-list paths.
    std::function<void (const httplib::Request&, httplib::Response&)> answer =
        [] (const httplib::Request&, httplib::Response& response)
    { response.set_content ("{\"products\":[]}", "application/json"); };
};
} // namespace

//==============================================================================
TEST_F (ApiClientTest, SendsTheMethodQueryBodyAndExactlyTheJsonHeaders)
{
    // One request case: method, path, body, whether a session is set first, and the request-target
    // and body the server must receive.
    struct Case
    {
        const char* method;
        const char* path;
        juce::var body;
        bool signedIn;
        std::string target, sentBody;
    };

    // The cases show how bodies are sent. A GET turns its object into query parameters in
    // insertion order, percent-encoded as UTF-8 (space %20, & %26, / %2F) and joined with & when
    // the path already has a query. A POST sends JSON. A void body sends nothing, while an empty
    // object sends "{}".
    const Case cases[] = {
        { "GET", "/club", {}, false, "/club", "" },
        { "GET", "/library", kvl::object ({ { "platform", "macos" } }), true, "/library?platform=macos", "" },
        { "GET", "/club/downloads", kvl::object ({ { "product", juce::String (juce::CharPointer_UTF8 ("a b&c/\xc3\xa9")) }, { "platform", "macos" } }), false, "/club/downloads?product=a%20b%26c%2F%C3%A9&platform=macos", "" },
        { "GET", "/library?x=1", kvl::object ({ { "platform", "macos" } }), false, "/library?x=1&platform=macos", "" },
        { "POST", "/auth/login", kvl::object ({ { "identifier", "ana" }, { "password", "p w\"" } }), false, "/auth/login", "{\"identifier\": \"ana\", \"password\": \"p w\\\"\"}" },
        { "POST", "/auth/logout", kvl::object ({}), true, "/auth/logout", "{}" },
        { "DELETE", "/session", {}, true, "/session", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        // A new client per case. The unsigned cases expect no Authorization header even after an
        // earlier case stored a session, which shows that construction alone restores nothing.
        ApiClient client (server.url());

        if (c.signedIn)
        {
            ASSERT_TRUE (client.acceptSession (session (tokenA, now() + 600)).wasOk());
        }

        // Counting before and after shows that one call makes exactly one request, with no retry
        // or extra round trip.
        auto before = server.requests().size();
        auto response = client.request (c.method, c.path, c.body, Policy::ManageStored);
        EXPECT_EQ (response.error, "");
        EXPECT_EQ (response.status, 200);

        auto requests = server.requests();
        ASSERT_EQ (requests.size(), before + 1);
        const auto& sent = requests.back();

        EXPECT_EQ (sent.method, c.method);
        EXPECT_EQ (sent.target, c.target);
        EXPECT_EQ (sent.body, c.sentBody);

        // The exact header set. Content-Type is sent even on GET, and Content-Length appears for
        // every non-GET, including a DELETE with no body.
        std::set<std::string> expectedNames { "Host", "Accept", "Content-Type", "Cache-Control" };

        if (c.signedIn)
            expectedNames.insert ("Authorization");

        if (std::string (c.method) != "GET")
            expectedNames.insert ("Content-Length");

        auto names = sent.headerNames();
        EXPECT_EQ (std::set<std::string> (names.begin(), names.end()), expectedNames);
        // The set comparison would hide a repeated header name, so the count is checked as well.
        EXPECT_EQ (names.size(), expectedNames.size());
        EXPECT_EQ (sent.headers.find ("Accept")->second, "application/json");
        EXPECT_EQ (sent.headers.find ("Content-Type")->second, "application/json");
        EXPECT_EQ (sent.headers.find ("Cache-Control")->second, "no-store");

        if (c.signedIn)
        {
            EXPECT_EQ (sent.headers.find ("Authorization")->second, "Bearer " + tokenA.toStdString());
        }
    }
}

// Trailing slashes are trimmed from the base URL, so "url///" and "url" resolve to one keychain
// account and one stored session.
TEST_F (ApiClientTest, TrimsTheBaseUrlAndKeysTheStoredSessionByIt)
{
    ApiClient client (server.url() + "///");
    EXPECT_EQ (client.getBaseUrl(), server.url());

    ASSERT_TRUE (client.acceptSession (session (tokenA, now() + 600)).wasOk());
    ASSERT_EQ (stored().size(), 1u);
    EXPECT_EQ (stored().front().name.account.toStdString(), sha256Hex (server.url().toStdString()));

    EXPECT_EQ (client.request ("GET", "/club", {}, Policy::ManageStored).error, "");
    // The path is joined to the trimmed base without a doubled slash.
    EXPECT_EQ (server.requests().back().target, "/club");
}

// The base must use lower-case https (an upper-case scheme is refused here, unlike in download)
// and the path must start with "/" and contain no "..", even where ".." is not a whole segment. An
// empty path is refused too.
TEST_F (ApiClientTest, RefusesPlainBaseUrlsAndBadPathsWithoutTraffic)
{
    const juce::String plain = "http://127.0.0.1:" + juce::String (server.port());
    const juce::String upper = "HTTPS://127.0.0.1:" + juce::String (server.port());

    const std::pair<juce::String, juce::String> cases[] = {
        { server.url(), "library" },
        { server.url(), "/a/../b" },
        { server.url(), "/..x" },
        { server.url(), "" },
        { plain, "/library" },
        { upper, "/library" },
    };

    for (const auto& [base, path] : cases)
    {
        ApiClient client (base);
        auto response = client.request ("GET", path, {}, Policy::ManageStored);
        EXPECT_EQ (response.error, "La API requiere HTTPS y una ruta valida.") << base << path;
        // Status 0 marks a call refused before any HTTP exchange.
        EXPECT_EQ (response.status, 0);
    }

    EXPECT_TRUE (server.requests().empty());
}

TEST_F (ApiClientTest, AcceptsAnswersUpToOneMiBExactly)
{
    const std::string opening = "{\"a\":\"", closing = "\"}";

    for (size_t size : { (size_t) 1048576, (size_t) 1048577 })
    {
        SCOPED_TRACE (size);
        answerWith (200, opening + std::string (size - opening.size() - closing.size(), 'x') + closing);

        ApiClient client (server.url());
        auto response = client.request ("GET", "/club", {}, Policy::ManageStored);

        // The status is reported even when the body is refused for size.
        EXPECT_EQ (response.status, 200);

        if (size == 1048576)
        {
            EXPECT_EQ (response.error, "");
            EXPECT_EQ (response.json["a"].toString().length(), (int) (size - 8));
        }
        else
        {
            EXPECT_EQ (response.error, "Respuesta demasiado grande.");
            // An oversized body is not parsed, so json stays void.
            EXPECT_TRUE (response.json.isVoid());
        }
    }
}

// A 32 MiB cap applies only to a GET of exactly /club/plus/videos. A query string, another method
// or another path falls back to the 1 MiB cap, and 1048577 is one byte over that cap.
TEST_F (ApiClientTest, OnlyThePlusCatalogueMayBeLargerThanOneMiB)
{
    const std::string opening = "{\"a\":\"", closing = "\"}";
    constexpr size_t catalogueCap = 32 * 1048576;

    struct Case
    {
        const char* method;
        const char* path;
        size_t size;
        bool taken;
    };

    const Case cases[] {
        { "GET", "/club/plus/videos", catalogueCap, true },
        { "GET", "/club/plus/videos", catalogueCap + 1, false },
        { "GET", "/club/plus/videos?x=1", 1048577, false },
        { "POST", "/club/plus/videos", 1048577, false },
        { "GET", "/club", 1048577, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.method) + " " + c.path + " " + std::to_string (c.size));
        answerWith (200, opening + std::string (c.size - opening.size() - closing.size(), 'x') + closing);

        ApiClient client (server.url());
        const auto response = client.request (c.method, c.path, {}, Policy::ManageStored);
        EXPECT_EQ (response.error, c.taken ? "" : "Respuesta demasiado grande.");
    }
}

// 60000 headers with a tiny body. Header bytes count toward the size limit, and both request and
// download report the same size error.
TEST_F (ApiClientTest, AnAnswerFloodedWithHeadersIsTooLarge)
{
    answer = [] (const httplib::Request&, httplib::Response& response)
    {
        for (int i = 0; i < 60000; ++i)
            response.headers.emplace ("X-Repeat", "v");

        response.set_content ("{}", "application/json");
    };

    ApiClient client (server.url());
    const auto response = client.request ("GET", "/club", {}, Policy::ManageStored);
    // Unlike an oversized body, an oversized header block leaves the status at 0.
    EXPECT_EQ (response.status, 0);
    EXPECT_EQ (response.error, "Respuesta demasiado grande.");

    const auto downloaded = client.download (server.url ("/package.pkg"), juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("flood", ".pkg"), {});
    EXPECT_EQ (downloaded.getErrorMessage(), "Respuesta demasiado grande.");
}

// Maps status and body to one error text. A non-empty "message" is used as given. An empty or
// missing message falls back to "Error del servidor (N)." for non-2xx answers. Any body that is
// not a JSON object or array-parsable value gives the notJson text.
TEST_F (ApiClientTest, TurnsAnswersIntoOneErrorText)
{
    struct Case
    {
        int status;
        std::string body;
        const char* path;
        juce::String error;
    };

    const juce::String notJson = "La API no ha devuelto JSON valido. El backend puede no estar instalado.";
    // Invalid UTF-8 (byte 0xff), a top-level array, HTML, deep nesting and an integer above 64
    // bits all give notJson. A quoted long number is a string and passes. Catalogue checks run
    // only for a 200 answer on exactly /library or /versions: products must be an array, slugs
    // unique and current_version not a number.
    const Case cases[] = {
        { 200, "{\"plan\":\"x\"}", "/club", "" },
        { 404, "{\"message\":\"No existe\"}", "/club", "No existe" },
        { 403, "{\"message\":\"\"}", "/club", "Error del servidor (403)." },
        { 500, "{}", "/club", "Error del servidor (500)." },
        { 500, "", "/club", notJson },
        { 200, "[1,2]", "/club", notJson },
        { 200, "<html></html>", "/club", notJson },
        { 200, "{\"a\":\"\xff\"}", "/club", notJson },
        // Answers the parser cannot take safely: nesting that would exhaust the
        // stack, and integers beyond 64 bits.
        { 200, "{\"a\":" + std::string (500000, '[') + std::string (500000, ']') + "}", "/club", notJson },
        { 200, "{\"a\":12345678901234567890}", "/club", notJson },
        { 200, "{\"a\":123456789012345678,\"b\":\"12345678901234567890\"}", "/club", "" },
        { 200, "{\"products\":[]}", "/library", "" },
        { 200, "{\"products\":{}}", "/library", "La API no ha devuelto un catalogo valido." },
        { 200, "{\"products\":[{\"slug\":\"a-b\"},{\"slug\":\"a-b\"}]}", "/versions", "El catalogo contiene productos invalidos." },
        { 200, "{\"products\":[{\"slug\":\"a\",\"current_version\":3}]}", "/library", "El catalogo contiene una version invalida." },
        // Only the exact paths carry product lists.
        { 200, "{\"products\":{}}", "/library?x=1", "" },
        { 500, "{\"products\":{}}", "/library", "Error del servidor (500)." },
    };

    for (const auto& c : cases)
    {
        // The body is cut to 80 characters in the trace because the nesting case is a million
        // characters long.
        SCOPED_TRACE (std::to_string (c.status) + " " + c.body.substr (0, 80) + " " + c.path);
        answerWith (c.status, c.body);

        ApiClient client (server.url());
        auto response = client.request ("GET", c.path, {}, Policy::ManageStored);

        EXPECT_EQ (response.status, c.status);
        EXPECT_EQ (response.error, c.error);
    }

    // The value is kept even when it is not an object.
    answerWith (200, "[1,2]");
    ApiClient client (server.url());
    // After the notJson error for "[1,2]", the parsed array is still returned in json.
    EXPECT_EQ (client.request ("GET", "/club", {}, Policy::ManageStored).json.size(), 2);
}

// A 401 always ends the client's in-memory session, whatever the policy or body. The stored item
// is deleted only under ManageStored. The error text follows the usual rules, including the size
// error for a 1048577-byte body.
TEST_F (ApiClientTest, Unauthorized401EndsTheSessionTheStoreOnlyForItsOwner)
{
    struct Case
    {
        Policy policy;
        std::string body;
        juce::String error;
        size_t itemsLeft;
    };

    const Case cases[] = {
        { Policy::ManageStored, "{\"message\":\"Sesion caducada\"}", "Sesion caducada", 0 },
        { Policy::KeepStored, "{\"message\":\"Sesion caducada\"}", "Sesion caducada", 1 },
        { Policy::ManageStored, "", "La API no ha devuelto JSON valido. El backend puede no estar instalado.", 0 },
        { Policy::ManageStored, std::string (1048577, ' '), "Respuesta demasiado grande.", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        ApiClient client (server.url());
        ASSERT_TRUE (client.acceptSession (session (tokenA, now() + 600)).wasOk());
        answerWith (401, c.body);

        auto response = client.request ("GET", "/club", {}, c.policy);

        EXPECT_EQ (response.status, 401);
        EXPECT_EQ (response.error, c.error);
        EXPECT_FALSE (client.hasSession());
        EXPECT_EQ (stored().size(), c.itemsLeft);
        // A fresh client clears the keychain so that the next case starts with nothing stored.
        ASSERT_TRUE (ApiClient (server.url()).forgetSession().wasOk());
    }
}

//==============================================================================
TEST_F (ApiClientTest, RestoresOnlyAValidUnexpiredSession)
{
    // One stored-item case: the raw text, the restore policy, and whether the client ends signed
    // in and the item is still stored.
    struct Case
    {
        const char* name;
        juce::String storedText;
        Policy policy;
        bool signedIn;
        bool itemKept;
    };

    auto text = [] (const juce::String& token, juce::int64 expiresAt)
    { return juce::JSON::toString (session (token, expiresAt), true); };

    // expires_at must be strictly later than now, so "now" counts as expired. Values that do not
    // fit a 64-bit integer (±1e300), text, or a missing expiry are refused. Invalid items are
    // deleted under ManageStored and left alone under KeepStored.
    const Case cases[] = {
        { "valid", text (tokenA, now() + 600), Policy::ManageStored, true, true },
        { "valid, borrowed", text (tokenA, now() + 600), Policy::KeepStored, true, true },
        { "expires this second", text (tokenA, now()), Policy::ManageStored, false, false },
        { "expires this second, borrowed", text (tokenA, now()), Policy::KeepStored, false, true },
        { "upper-case token", text (tokenA.toUpperCase(), now() + 600), Policy::ManageStored, false, false },
        { "upper-case token, borrowed", text (tokenA.toUpperCase(), now() + 600), Policy::KeepStored, false, true },
        { "no expiry", "{\"token\":\"" + tokenA + "\"}", Policy::ManageStored, false, false },
        { "not JSON", "not json", Policy::ManageStored, false, false },
        { "expiry as text", "{\"token\":\"" + tokenA + "\",\"expires_at\":\"soon\"}", Policy::ManageStored, false, false },
        { "expiry beyond any integer", "{\"token\":\"" + tokenA + "\",\"expires_at\":1e300}", Policy::ManageStored, false, false },
        { "expiry far in the past", "{\"token\":\"" + tokenA + "\",\"expires_at\":-1e300}", Policy::ManageStored, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Writes the text's UTF-8 bytes straight into the keychain, as an earlier run would have
        // left them.
        keychain->addItem ({ storeName(), { c.storedText.toRawUTF8(), c.storedText.getNumBytesAsUTF8() } });

        ApiClient client (server.url());
        // restoreSession succeeds even when nothing valid was found. Only hasSession tells the
        // cases apart.
        EXPECT_TRUE (client.restoreSession (c.policy).wasOk());
        EXPECT_EQ (client.hasSession(), c.signedIn);
        EXPECT_EQ (stored().size(), c.itemKept ? 1u : 0u);

        if (c.signedIn)
        {
            // The restored token is the one sent as the bearer credential.
            client.request ("GET", "/club", {}, c.policy);
            EXPECT_EQ (server.requests().back().headers.find ("Authorization")->second, "Bearer " + tokenA.toStdString());
        }

        // Clears any kept item before the next case.
        ASSERT_TRUE (client.forgetSession().wasOk());
    }
}

// A stored expiry more than 400 days ahead is not believed on its own. kvl_believed_until, when
// present and still in the future within that window, stands in for it. Otherwise restore makes
// one checking request, and only a 401 to that check signs out.
TEST_F (ApiClientTest, ASessionClaimingMoreThan400DaysIsConfirmedAtEveryStart)
{
    constexpr juce::int64 day = 86400;
    // The largest 64-bit signed integer, standing for a session that claims never to expire.
    const auto far = juce::String ("9223372036854775807");

    struct Case
    {
        const char* name;
        juce::String storedText;
        Policy policy;
        int checkStatus; ///< the service's answer to the check
        bool checked;
        bool signedIn;
        bool itemKept;
    };

    auto text = [] (const juce::String& expiresAt, const juce::String& extra = {})
    { return "{\"token\":\"" + tokenA + "\",\"expires_at\":" + expiresAt + extra + "}"; };
    // Builds the extra field, appended after expires_at inside the same object.
    auto believedUntil = [] (juce::int64 at)
    { return ",\"kvl_believed_until\":" + juce::String (at); };

    // A 500 to the check keeps the session, so an unreachable service does not sign anyone out. A
    // believed-until more than 400 days ahead is not trusted and is checked. Exactly 400 days is
    // not checked, so the limit is "more than". 1.5e10, a float, is accepted as an expiry.
    const Case cases[] = {
        { "never expires, revoked", text (far), Policy::ManageStored, 401, true, false, false },
        { "never expires, revoked, borrowed", text (far), Policy::KeepStored, 401, true, false, true },
        { "1.5e10, still known", text ("1.5e10"), Policy::ManageStored, 200, true, true, true },
        { "trust ran out, still known", text (far, believedUntil (now() - 1)), Policy::ManageStored, 200, true, true, true },
        { "trust ran out, service down", text (far, believedUntil (now() - 1)), Policy::ManageStored, 500, true, true, true },
        { "trust beyond a fresh sign-in's", text (juce::String (now() + 500 * day), believedUntil (now() + 500 * day)), Policy::ManageStored, 401, true, false, false },
        { "trusted for a while yet", text (far, believedUntil (now() + 10 * day)), Policy::ManageStored, 401, false, true, true },
        { "an ordinary session", text (juce::String (now() + 30 * day)), Policy::ManageStored, 401, false, true, true },
        { "400 days exactly", text (juce::String (now() + 400 * day)), Policy::ManageStored, 401, false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        keychain->addItem ({ storeName(), { c.storedText.toRawUTF8(), c.storedText.getNumBytesAsUTF8() } });
        answerWith (c.checkStatus, "{\"products\":[]}");
        const auto before = server.requests().size();

        ApiClient client (server.url());
        EXPECT_TRUE (client.restoreSession (c.policy).wasOk());
        EXPECT_EQ (client.hasSession(), c.signedIn);
        EXPECT_EQ (stored().size(), c.itemKept ? 1u : 0u);
        // The check is exactly one request, and it happens only for the cases marked checked.
        ASSERT_EQ (server.requests().size(), before + (c.checked ? 1 : 0));

        if (c.checked)
        {
            const auto check = server.requests().back();
            EXPECT_EQ (check.method + " " + check.target, "GET /library?platform=macos");
            EXPECT_EQ (check.headers.find ("Authorization")->second, "Bearer " + tokenA.toStdString());

            // The trust is not renewed by a check: the next start asks again.
            if (c.signedIn)
            {
                // The check rewrites nothing: the stored text is byte-identical, so a second
                // restore checks again.
                EXPECT_EQ (storedText(), c.storedText);
                EXPECT_TRUE (ApiClient (server.url()).restoreSession (c.policy).wasOk());
                EXPECT_EQ (server.requests().size(), before + 2);
            }
        }

        // Removes the item so that the next case starts with an empty keychain.
        keychain->deleteItems (storeName());
    }

    // A sign-in answer that claims to last forever is taken, and trusted for
    // 400 days from now.
    for (const auto& expiresAt : { juce::var (std::numeric_limits<juce::int64>::max()), juce::var (1.5e10) })
    {
        ApiClient client (server.url());
        ASSERT_TRUE (client.acceptSession (kvl::object ({ { "token", tokenA }, { "expires_at", expiresAt } })).wasOk());
        const auto saved = juce::JSON::parse (storedText());
        EXPECT_EQ (saved["expires_at"], expiresAt);
        // The claimed expiry is stored unchanged, with kvl_believed_until set to about now + 400
        // days. The 2-second tolerance covers clock ticks between the call and now().
        EXPECT_NEAR ((double) (juce::int64) saved["kvl_believed_until"], (double) (now() + 400 * day), 2.0);
    }
}

TEST_F (ApiClientTest, RestoreWithNothingStoredAndWithAFailingKeychain)
{
    // owner manages the stored item, while borrower only reads a copy of it.
    ApiClient owner (server.url()), borrower (server.url());
    ASSERT_TRUE (owner.acceptSession (session (tokenA, now() + 600)).wasOk());
    ASSERT_TRUE (borrower.restoreSession (Policy::KeepStored).wasOk());
    // Deleting the item stands for another process signing out.
    keychain->deleteItems (storeName());

    // Nothing stored: the owner keeps the token it has, a borrower drops its copy.
    EXPECT_TRUE (owner.restoreSession (Policy::ManageStored).wasOk());
    EXPECT_TRUE (owner.hasSession());
    EXPECT_TRUE (borrower.restoreSession (Policy::KeepStored).wasOk());
    EXPECT_FALSE (borrower.hasSession());

    // From here keychain reads fail. The status number appears as-is in the message, and the owner
    // keeps the token it already holds.
    keychain->failWith (MemoryKeychain::Operation::copy, -25308);
    auto result = owner.restoreSession (Policy::ManageStored);
    EXPECT_EQ (result.getErrorMessage(), "Keychain: -25308");
    EXPECT_TRUE (owner.hasSession());
}

TEST_F (ApiClientTest, AcceptsOnlyAValidSignInAnswerAndStoresAllOfIt)
{
    // Every refused answer gets the same text, leaves no session and stores nothing. A short or
    // upper-case token, an expiry of now, missing fields, a non-object and an out-of-range expiry
    // are all refused.
    const std::pair<const char*, juce::var> refused[] = {
        { "upper-case token", session (tokenA.toUpperCase(), now() + 600) },
        { "short token", session (tokenA.dropLastCharacters (1), now() + 600) },
        { "expires now", session (tokenA, now()) },
        { "no expiry", kvl::object ({ { "token", tokenA } }) },
        { "no token", kvl::object ({ { "expires_at", now() + 600 } }) },
        { "not an object", juce::var (tokenA) },
        { "expiry beyond any integer", kvl::object ({ { "token", tokenA }, { "expires_at", 1e300 } }) },
    };

    for (const auto& [name, signInAnswer] : refused)
    {
        ApiClient client (server.url());
        EXPECT_EQ (client.acceptSession (signInAnswer).getErrorMessage(), "El servidor no ha emitido una sesion valida.") << name;
        EXPECT_FALSE (client.hasSession()) << name;
        EXPECT_TRUE (stored().empty()) << name;
    }

    const auto expiresAt = now() + 600;
    auto signInAnswer = session (tokenA, expiresAt);
    // Extra fields, nested or fractional, are stored along with token and expires_at, in insertion
    // order and JSON-formatted with ": " and ", ".
    signInAnswer.getDynamicObject()->setProperty ("user", kvl::object ({ { "name", "Ana" } }));
    signInAnswer.getDynamicObject()->setProperty ("ratio", 0.5);

    ApiClient client (server.url());
    ASSERT_TRUE (client.acceptSession (signInAnswer).wasOk());
    EXPECT_TRUE (client.hasSession());
    EXPECT_EQ (storedText(), "{\"token\": \"" + tokenA + "\", \"expires_at\": " + juce::String (expiresAt) + ", \"user\": {\"name\": \"Ana\"}, \"ratio\": 0.5}");

    // A new client stands for a new run, and it restores the session that was just stored.
    ApiClient restarted (server.url());
    EXPECT_TRUE (restarted.restoreSession (Policy::ManageStored).wasOk());
    EXPECT_TRUE (restarted.hasSession());

    // A keychain that refuses leaves the client signed out with its status.
    ASSERT_TRUE (client.forgetSession().wasOk());
    EXPECT_FALSE (client.hasSession());
    EXPECT_TRUE (stored().empty());
    // Both update and add fail, so the write fails whichever path acceptSession takes. The client
    // then stays signed out instead of holding an unsaved session.
    keychain->failWith (MemoryKeychain::Operation::update, -25308);
    keychain->failWith (MemoryKeychain::Operation::add, -25308);
    EXPECT_EQ (client.acceptSession (session (tokenB, expiresAt)).getErrorMessage(), "Keychain: -25308");
    EXPECT_FALSE (client.hasSession());
}

//==============================================================================
TEST_F (ApiClientTest, ACancelledClientTouchesNoNetwork)
{
    // Cancelling before any call makes later requests and downloads fail with cancel texts. The
    // cancelled state persists, and the server sees no traffic.
    ApiClient client (server.url());
    client.cancel();

    EXPECT_EQ (client.request ("GET", "/club", {}, Policy::ManageStored).error, "Operacion cancelada.");
    EXPECT_EQ (client.download (server.url ("/pkg"), juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("never.pkg"), {}).getErrorMessage(),
               "Descarga cancelada.");
    EXPECT_TRUE (client.isCancelled());
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (ApiClientTest, CancelFromAnotherThreadEndsAStalledRequestPromptly)
{
    // Two stalls: one before any answer is sent, and one after 5 bytes of a body declared as 100
    // bytes. Both hold a server thread for up to 10 s.
    answer = [this] (const httplib::Request& request, httplib::Response& response)
    {
        if (request.path == "/stall-before-answer")
        {
            server.gate().waitFor (10s);
            response.set_content ("{}", "application/json");
            return;
        }

        response.set_content_provider (100, "application/json", [this] (size_t, size_t, httplib::DataSink& sink)
                                       {
                                           sink.write ("{\"a\":", 5);
                                           server.gate().waitFor (10s);
                                           return false; });
    };

    // A stall before the answer reads as a connection failure, and a stall inside the body reads
    // as an interrupted request.
    const std::pair<const char*, juce::String> cases[] = {
        { "/stall-before-answer", "No se pudo conectar con TAVRIN. Comprueba la conexion y el backend." },
        { "/stall-in-body", "La solicitud se interrumpio o agoto su tiempo." },
    };

    for (const auto& [path, error] : cases)
    {
        SCOPED_TRACE (path);
        ApiClient client (server.url());
        kvl::ApiResponse response;

        auto taken = kvl::test::millisecondsTaken ([&]
                                                   {
                                                       // The cancel comes from another thread 300 ms into
                                                       // the request.
                                                       kvl::test::DelayedCall cancel (300ms, [&] { client.cancel(); });
                                                       response = client.request ("GET", path, {}, Policy::ManageStored); });

        EXPECT_EQ (response.error, error);
        EXPECT_LT (taken, promptMs);
    }
}

//==============================================================================
namespace
{
// Serves download answer shapes chosen by request path in place of the JSON default.
class ApiDownloadTest : public ApiClientTest
{
protected:
    ApiDownloadTest()
    {
        answer = [this] (const httplib::Request& request, httplib::Response& response)
        { servePackage (request.path, response); };
    }

    // Maps each path to one answer shape. Unknown paths get a bare 404.
    void servePackage (const std::string& path, httplib::Response& response)
    {
        const std::string octets = "application/octet-stream";

        auto content = [&] (int status, const std::string& body, const std::string& type)
        {
            response.status = status;
            response.set_content (body, type);
        };

        // Headers and three bytes of a longer body, then the connection ends.
        auto cutShort = [&] (bool stall)
        {
            // Declares 100000 bytes but writes 3 and then ends the body. With stall set, it first
            // waits up to 10 s, so only a cancel can end the download promptly.
            response.set_content_provider (100000, octets, [this, stall] (size_t, size_t, httplib::DataSink& sink)
                                           {
                                               sink.write ("abc", 3);

                                               if (stall)
                                                   server.gate().waitFor (10s);

                                               return false; });
        };

        if (path == "/pkg")
            content (200, package, octets);
        else if (path == "/chunked")
            response.set_chunked_content_provider (octets, [this] (size_t offset, httplib::DataSink& sink)
                                                   {
                                                       if (offset < package.size())
                                                           sink.write (package.data() + offset, std::min<size_t> (70000, package.size() - offset));
                                                       else
                                                           sink.done();

                                                       return true; });
        else if (path == "/empty")
            content (200, "", octets);
        else if (path == "/untyped")
            content (200, "abc", "");
        else if (path == "/html")
            content (200, "<html></html>", "text/html; charset=utf-8");
        else if (path == "/json")
            content (200, "{}", "application/json");
        else if (path == "/xml")
            content (200, "<a/>", "Application/XML");
        else if (path == "/partial")
            content (206, "abc", octets);
        else if (path == "/moved")
            response.set_redirect (server.url ("/pkg").toStdString(), 302);
        else if (path == "/gone")
            content (410, "{\"message\":\"Ticket caducado\"}", "application/json");
        else if (path == "/broken")
            content (500, "<h1>oops</h1>", "text/html");
        else if (path == "/short" || path == "/stall")
            cutShort (path == "/stall");
        else
            response.status = 404;
    }

    // The target sits in a Downloads subfolder of a temporary root. Tests count that folder's
    // files to show that a failure leaves nothing and a success leaves only the target.
    kvl::test::TemporaryRoot root;
    juce::File target = root.folder().getChildFile ("Downloads/Velmira.pkg");
    // 300003 bytes ending in "end", so any truncation or reordering shows in the byte comparison.
    std::string package = std::string (300000, 'p') + "end";
};
} // namespace

TEST_F (ApiDownloadTest, AnswerShapesAndTheirOutcomes)
{
    struct Case
    {
        const char* path;
        juce::StringArray errors; // empty: success
        // 0.0 when the length is known. −1.0 when it is not, and also for the zero-length /empty
        // answer if it reports any progress.
        double firstProgress = 0.0;
    };

    const Case cases[] = {
        { "/pkg", {}, 0.0 },
        { "/chunked", {}, -1.0 },
        { "/untyped", {}, 0.0 },
        { "/empty", { "El servidor ha devuelto una descarga vacia. Reintenta la instalacion." }, -1.0 },
        { "/html", { "El servidor ha devuelto una pagina en lugar del instalador. Actualiza la biblioteca y reintenta." }, 0.0 },
        { "/json", { "El servidor ha devuelto una pagina en lugar del instalador. Actualiza la biblioteca y reintenta." }, 0.0 },
        { "/xml", { "El servidor ha devuelto una pagina en lugar del instalador. Actualiza la biblioteca y reintenta." }, 0.0 },
        { "/partial", { "El servidor no ha devuelto el instalador completo (HTTP 206)." }, 0.0 },
        { "/moved", { "El ticket redirige a otra URL. Solicita un ticket HTTPS directo al servidor." }, 0.0 },
        { "/gone", { "Ticket caducado" }, 0.0 },
        { "/broken", { "Error al descargar el instalador (HTTP 500)." }, 0.0 },
        { "/missing", { "Error al descargar el instalador (HTTP 404)." }, 0.0 },
        // Whether the broken connection is seen before or during a read
        // decides which of the two texts it is.
        { "/short", { "La descarga se interrumpio. Reintenta la instalacion.", "Descarga cancelada o interrumpida. Reintenta la instalacion." }, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        target.deleteFile();
        std::vector<double> progress;
        ApiClient client (server.url());
        auto before = server.requests().size();

        auto result = client.download (server.url (c.path), target, [&] (double value)
                                       { progress.push_back (value); });

        if (c.errors.isEmpty())
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_TRUE (target.existsAsFile());
            ASSERT_FALSE (progress.empty());
            EXPECT_EQ (progress.front(), c.firstProgress);
            EXPECT_EQ (progress.back(), 1.0);
        }
        else
        {
            // Passes when the message is any one of the allowed texts, since /short can fail in
            // either of two ways.
            EXPECT_TRUE (c.errors.contains (result.getErrorMessage())) << result.getErrorMessage();
            EXPECT_FALSE (target.exists());

            if (! progress.empty())
            {
                EXPECT_EQ (progress.front(), c.firstProgress);
            }
        }

        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), c.errors.isEmpty() ? 1 : 0);
        // One request per download shows that neither a redirect nor a retry happens.
        EXPECT_EQ (server.requests().size(), before + 1) << "redirects are not followed";
    }

    ApiClient client (server.url());
    // The downloaded file matches the served package byte for byte.
    ASSERT_TRUE (client.download (server.url ("/pkg"), target, {}).wasOk());
    EXPECT_EQ (target.loadFileAsString().toStdString(), package);
}

// A download sends no Authorization or Content-Type, even with a session. Accept asks for
// octet-stream.
TEST_F (ApiDownloadTest, SendsOnlyThePackageHeadersEvenWhenSignedIn)
{
    ApiClient client (server.url());
    ASSERT_TRUE (client.acceptSession (session (tokenA, now() + 600)).wasOk());
    ASSERT_TRUE (client.download (server.url ("/pkg"), target, {}).wasOk());

    const auto sent = server.requests().back();
    auto names = sent.headerNames();
    EXPECT_EQ (std::set<std::string> (names.begin(), names.end()), (std::set<std::string> { "Host", "Accept", "Cache-Control" }));
    EXPECT_EQ (sent.method, "GET");
    EXPECT_EQ (sent.headers.find ("Accept")->second, "application/octet-stream");
    EXPECT_EQ (sent.headers.find ("Cache-Control")->second, "no-store");
}

TEST_F (ApiDownloadTest, RefusesAddressesThatAreNotHttpsWithoutTraffic)
{
    const auto port = juce::String (server.port());
    // Refused: non-https schemes, a missing or empty host, hosts whose percent-escapes do not
    // decode to text, a bare file name and an empty string. None of them reaches the server.
    const juce::String refused[] = {
        "http://127.0.0.1:" + port + "/pkg",
        "ftp://127.0.0.1:" + port + "/pkg",
        "https://",
        "https:///pkg",
        "https://:" + port + "/pkg",
        // curl decodes the host's escapes; none of these is text.
        "https://%80/pkg",
        "https://127.0.0.1%c3:" + port + "/pkg",
        "https://%c0%ae%c0%ae/pkg",
        "Velmira.pkg",
        "",
    };

    for (const auto& url : refused)
    {
        ApiClient client (server.url());
        EXPECT_EQ (client.download (url, target, {}).getErrorMessage(), juce::String (juce::CharPointer_UTF8 ("La descarga requiere una URL HTTPS v\xc3\xa1lida."))) << url;
    }

    EXPECT_TRUE (server.requests().empty());

    // The scheme's letter case does not matter.
    ApiClient client (server.url());
    // Unlike a request's base URL, a download URL may use an upper-case scheme.
    EXPECT_TRUE (client.download ("HTTPS://127.0.0.1:" + port + "/pkg", target, {}).wasOk());
}

TEST_F (ApiDownloadTest, AnUntrustedServerIsNoConnection)
{
    // Overrides the trusted roots for this test only, with a CA that did not sign the server's
    // certificate.
    kvl::test::ScopedEnvironment otherRoots ("SSL_CERT_FILE", kvl::test::testPki().unrelatedCaFile.getFullPathName().toRawUTF8());
    ApiClient client (server.url());

    // A certificate that is not trusted is reported as a connection failure, and the server
    // records no request because no request is made.
    EXPECT_EQ (client.download (server.url ("/pkg"), target, {}).getErrorMessage(), "No se pudo conectar con el servidor de descargas.");
    EXPECT_EQ (client.request ("GET", "/club", {}, Policy::ManageStored).error, "No se pudo conectar con TAVRIN. Comprueba la conexion y el backend.");
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (ApiDownloadTest, CancelFromAnotherThreadEndsAStalledDownloadPromptly)
{
    // The /stall answer sends 3 bytes and then waits, so the download blocks mid-body until the
    // cancel at 300 ms.
    ApiClient client (server.url());
    juce::Result result = juce::Result::ok();

    auto taken = kvl::test::millisecondsTaken ([&]
                                               {
                                                   kvl::test::DelayedCall cancel (300ms, [&] { client.cancel(); });
                                                   result = client.download (server.url ("/stall"), target, {}); });

    EXPECT_EQ (result.getErrorMessage(), "Descarga cancelada o interrumpida. Reintenta la instalacion.");
    EXPECT_LT (taken, promptMs);
    // After a cancel mid-body, no partial or temporary file is left in the target folder.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0);
}
