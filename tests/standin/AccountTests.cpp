/*
 * Checks the sign-in, code-challenge and session rules of the service reached through
 * ServiceClient. Each test takes a client from the StandinTest fixture and posts JSON bodies to
 * the auth routes. A sign-in is proved by a later library request that the token must open, not by
 * the answer's shape alone. Codes are read back through standin().codeFor. Rules that depend on
 * the clock run in a new scope whose clock is advanced, while the unscoped service keeps its own
 * time. Table-driven tests wrap each case in SCOPED_TRACE so a failure names its input.
 */
#include "tests/standin/ServiceClient.h"

#include <functional>

namespace kvl::test
{
namespace
{
    // A session token is exactly 64 characters of lower-case hexadecimal. So an upper-cased token
    // fails here, and the bearer test below relies on that.
    bool isSessionToken (const juce::String& token)
    {
        return token.length() == 64 && token.containsOnly ("0123456789abcdef");
    }

    // Whole seconds, the unit of the expires_at field. Integer division drops the milliseconds, so
    // a comparison with expires_at can be off by under a second.
    juce::int64 secondsNow()
    {
        return juce::Time::currentTimeMillis() / 1000;
    }

    // Builds a well-formed login body. The refusal test writes raw strings instead, because it
    // needs wrong types and missing fields that this helper cannot produce.
    juce::var login (const juce::String& identifier, const juce::String& password)
    {
        return jsonObject ({ { "identifier", identifier }, { "password", password } });
    }

    using SignInTest = StandinTest;

    TEST_F (SignInTest, PasswordSignInTakesTheEmailInAnyCaseOrTheUserName)
    {
        // Each spelling gets its own client. The last one expects the service to ignore
        // surrounding spaces in the identifier.
        for (const auto* identifier : { "demo@tavrin.test", "DEMO@Tavrin.TEST", "demo", "  demo  " })
        {
            SCOPED_TRACE (identifier);
            auto service = client();
            const auto answer = service.post (ServiceClient::api ("/auth/login"), login (identifier, standinDemoPassword));

            ASSERT_EQ (answer.status, 200);
            const auto token = answer.json["token"].toString();
            EXPECT_TRUE (isSessionToken (token)) << token;
            // expires_at must lie more than 29 days ahead. That bound fits the lifetime checked in
            // SessionsLastThirtyDays without requiring an exact value.
            EXPECT_GT (static_cast<juce::int64> (answer.json["expires_at"]), secondsNow() + 29 * 24 * 3600);
            // Whatever form the identifier took, the answer reports the account's canonical
            // address.
            EXPECT_EQ (answer.json["email"].toString(), standinDemoEmail);

            // A 200 from the library route shows the token opens a live session, not merely that
            // it has the right shape.
            EXPECT_EQ (service.get (ServiceClient::api ("/library?platform=macos"), token).status, 200);
        }
    }

    TEST_F (SignInTest, PasswordSignInRefusals)
    {
        struct Case
        {
            const char* body;
            int status;
            const char* code;
        };

        // A wrong-case password and an unknown user both get 401 invalid_credentials, so the
        // answer does not tell which part was wrong. Empty, non-string or missing fields are
        // request errors and get 400 invalid_request.
        const Case cases[] {
            { R"({"identifier":"demo","password":"Demo-Velmira"})", 401, "invalid_credentials" },
            { R"({"identifier":"nobody@tavrin.test","password":"demo-velmira"})", 401, "invalid_credentials" },
            { R"({"identifier":"","password":"demo-velmira"})", 400, "invalid_request" },
            { R"({"identifier":"demo","password":""})", 400, "invalid_request" },
            { R"({"identifier":"demo","password":12345})", 400, "invalid_request" },
            { R"({"identifier":"demo"})", 400, "invalid_request" },
            // The account of an older service that has no password sign-in.
            { R"({"identifier":"legacy@tavrin.test","password":"legacy-service"})", 404, "rest_no_route" },
        };

        auto service = client();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.body);
            // Sending the raw string means wrong types such as a numeric password reach the
            // service unchanged.
            const auto answer = service.post (ServiceClient::api ("/auth/login"), std::string (c.body));

            EXPECT_EQ (answer.status, c.status);
            EXPECT_EQ (answer.json["code"].toString(), c.code);
            EXPECT_TRUE (answer.json["message"].toString().isNotEmpty());
            // No refusal may carry a token, whatever its status.
            EXPECT_FALSE (answer.json.hasProperty ("token"));
        }
    }

    TEST_F (SignInTest, TheBrokenAccountIsAnsweredWithATokenThatIsNoSession)
    {
        auto service = client();
        // This account signs in with 200 and a future expiry, but its token fails isSessionToken.
        // The logout that follows is refused with 401 because that token opens no session.
        const auto answer = service.post (ServiceClient::api ("/auth/login"), login ("broken", "broken-session"));

        ASSERT_EQ (answer.status, 200);
        const auto token = answer.json["token"].toString();
        EXPECT_FALSE (isSessionToken (token));
        EXPECT_GT (static_cast<juce::int64> (answer.json["expires_at"]), secondsNow());

        // The program revokes such an answer without a usable token.
        EXPECT_EQ (service.post (ServiceClient::api ("/auth/logout"), std::string(), token).status, 401);
    }

    using CodeSignInTest = StandinTest;

    /** Starts a code challenge; its id, or empty. */
    juce::String startCode (ServiceClient& service, const juce::String& email)
    {
        // EXPECT rather than ASSERT: a failed start is recorded but the helper still returns, and
        // the caller goes on with an empty challenge id.
        const auto answer = service.post (ServiceClient::api ("/auth/start"), jsonObject ({ { "email", email } }));
        EXPECT_EQ (answer.status, 200) << answer.body;
        return answer.json["challenge_id"].toString();
    }

    Answer verifyCode (ServiceClient& service, const juce::String& challenge, const juce::String& code)
    {
        return service.post (ServiceClient::api ("/auth/verify"), jsonObject ({ { "challenge_id", challenge }, { "code", code } }));
    }

    TEST_F (CodeSignInTest, TheCodeFromTheOutboxSignsInOnce)
    {
        auto service = client();
        // The mixed-case address must still resolve to the demo account, shown by the canonical
        // email in the answer.
        const auto start = service.post (ServiceClient::api ("/auth/start"), jsonObject ({ { "email", "Demo@Tavrin.test" } }));

        ASSERT_EQ (start.status, 200);
        EXPECT_EQ (start.json["email"].toString(), standinDemoEmail);

        const auto challenge = start.json["challenge_id"].toString();
        // codeFor reads the code the service issued for this challenge; it must be eight decimal
        // digits.
        const auto code = standin().codeFor (challenge);
        ASSERT_EQ (code.length(), 8);
        EXPECT_TRUE (code.containsOnly ("0123456789"));

        const auto verified = verifyCode (service, challenge, code);
        ASSERT_EQ (verified.status, 200);
        EXPECT_TRUE (isSessionToken (verified.json["token"].toString()));
        EXPECT_GT (static_cast<juce::int64> (verified.json["expires_at"]), secondsNow());
        EXPECT_EQ (service.get (ServiceClient::api ("/library?platform=macos"), verified.json["token"].toString()).status, 200);

        // Repeating the correct code after a success gives invalid_challenge, so the first
        // successful verify spends the challenge.
        const auto reused = verifyCode (service, challenge, code);
        EXPECT_EQ (reused.status, 401);
        EXPECT_EQ (reused.json["code"].toString(), "invalid_challenge");
    }

    TEST_F (CodeSignInTest, AWrongCodeEndsTheChallenge)
    {
        auto service = client();
        const auto challenge = startCode (service, standinDemoEmail);
        const auto code = standin().codeFor (challenge);
        // The wrong code can never equal the real one: if the real code is 00000000 the test sends
        // 11111111, otherwise 00000000.
        const auto wrong = juce::String (code == "00000000" ? "11111111" : "00000000");

        const auto refused = verifyCode (service, challenge, wrong);
        EXPECT_EQ (refused.status, 401);
        EXPECT_EQ (refused.json["code"].toString(), "invalid_code");

        // After one wrong code even the right code is refused, so a failed verify also ends the
        // challenge.
        EXPECT_EQ (verifyCode (service, challenge, code).status, 401);
    }

    TEST_F (CodeSignInTest, AMalformedCodeIsRefusedWithoutSpendingTheChallenge)
    {
        auto service = client();
        const auto challenge = startCode (service, standinDemoEmail);

        // Seven digits, nine digits, letters and an empty code each get 400. The real code still
        // succeeds afterwards, so none of these counted as an attempt.
        for (const auto* malformed : { "1234567", "123456789", "1234abcd", "" })
        {
            SCOPED_TRACE (malformed);
            EXPECT_EQ (verifyCode (service, challenge, malformed).status, 400);
        }

        EXPECT_EQ (verifyCode (service, challenge, standin().codeFor (challenge)).status, 200);
    }

    TEST_F (CodeSignInTest, CodesExpireAfterTenMinutes)
    {
        struct Case
        {
            juce::int64 secondsLater;
            int status;
        };

        // 540 seconds (nine minutes) must still verify and 600 seconds (exactly ten) must fail. So
        // a code is valid for strictly less than ten minutes after its start.
        for (const auto& c : { Case { 540, 200 }, Case { 600, 401 } })
        {
            SCOPED_TRACE (c.secondsLater);
            // Each case makes a new scope, so the clock advanced in the first case does not carry
            // into the second.
            auto scope = standin().newScope ("code-expiry");
            auto service = ServiceClient::inScope (standin(), scope);

            const auto challenge = startCode (service, standinDemoEmail);
            // The challenge was started through the scoped client, so it is judged by this scope's
            // advanced clock.
            ASSERT_TRUE (scope.advanceClock (c.secondsLater).wasOk());

            const auto answer = verifyCode (service, challenge, standin().codeFor (challenge));
            EXPECT_EQ (answer.status, c.status);

            if (c.status == 401)
            {
                EXPECT_EQ (answer.json["code"].toString(), "expired_code");
            }
        }
    }

    TEST_F (CodeSignInTest, AnUnknownAddressGetsAChallengeButNoCode)
    {
        auto service = client();
        const auto challenge = startCode (service, "nobody@tavrin.test");

        // An unknown address still gets a 32-character challenge id, so the start answer looks the
        // same as for a real account. No code is issued, and any code fails with 401.
        EXPECT_EQ (challenge.length(), 32);
        EXPECT_TRUE (standin().codeFor (challenge).isEmpty());
        EXPECT_EQ (verifyCode (service, challenge, "12345678").status, 401);
    }

    TEST_F (CodeSignInTest, StartNeedsAnEmailAddress)
    {
        auto service = client();

        // A bare name, an address with nothing before the @, a number and a missing field are each
        // refused with 400 invalid_email.
        for (const auto* body : { R"({"email":"demo"})", R"({"email":"@tavrin.test"})", R"({"email":42})", "{}" })
        {
            SCOPED_TRACE (body);
            const auto answer = service.post (ServiceClient::api ("/auth/start"), std::string (body));
            EXPECT_EQ (answer.status, 400);
            EXPECT_EQ (answer.json["code"].toString(), "invalid_email");
        }
    }

    using SessionTest = StandinTest;

    TEST_F (SessionTest, LogoutRevokesThatSessionOnly)
    {
        // Signing in by user name and by email gives two separate sessions of the same account.
        const auto first = signIn (standinDemoUser, standinDemoPassword);
        const auto second = signIn (standinDemoEmail, standinDemoPassword);
        auto service = client();

        const auto logout = service.post (ServiceClient::api ("/auth/logout"), std::string ("{}"), first);
        EXPECT_EQ (logout.status, 200);

        EXPECT_EQ (service.get (ServiceClient::api ("/library?platform=macos"), first).status, 401);
        EXPECT_EQ (service.get (ServiceClient::api ("/library?platform=macos"), second).status, 200);

        // Logging out again with the revoked token, or with no token at all, gives 401, so logout
        // needs a live session.
        EXPECT_EQ (service.post (ServiceClient::api ("/auth/logout"), std::string ("{}"), first).status, 401);
        EXPECT_EQ (service.post (ServiceClient::api ("/auth/logout"), std::string ("{}")).status, 401);
    }

    TEST_F (SessionTest, SessionsLastThirtyDays)
    {
        const auto token = signIn (standinDemoUser, standinDemoPassword);

        struct Case
        {
            juce::int64 secondsLater;
            int status;
        };

        // After 29 days the session is accepted; after 30 days and 60 seconds it is refused.
        for (const auto& c : { Case { 29 * 24 * 3600, 200 }, Case { 30 * 24 * 3600 + 60, 401 } })
        {
            SCOPED_TRACE (c.secondsLater);
            auto scope = standin().newScope ("session-expiry");
            ASSERT_TRUE (scope.advanceClock (c.secondsLater).wasOk());

            // The token was issued outside the scope but is checked inside it. So the scope must
            // see outside sessions and judge them by its own clock.
            const auto answer = ServiceClient::inScope (standin(), scope).get (ServiceClient::api ("/library?platform=macos"), token);
            EXPECT_EQ (answer.status, c.status);
        }

        // Another scope's clock is not the service's.
        EXPECT_EQ (client().get (ServiceClient::api ("/library?platform=macos"), token).status, 200);
    }

    TEST_F (SessionTest, OnlyAValidBearerTokenOpensTheAccount)
    {
        const auto token = signIn (standinDemoUser, standinDemoPassword);
        auto service = client();

        // An empty header, an upper-cased token, a token one character short, all zeros, another
        // scheme, two tokens, a missing space and a different scheme word are all refused with
        // invalid_token. The lower-case scheme is accepted in the next test, so only the token's
        // case matters, not the scheme's.
        for (const auto& header : { juce::String(),
                                    "Bearer " + token.toUpperCase(),
                                    "Bearer " + token.substring (1),
                                    "Bearer " + juce::String::repeatedString ("0", 64),
                                    "Basic " + token,
                                    "Bearer " + token + " " + token,
                                    "Bearer" + token,
                                    "Token " + token })
        {
            SCOPED_TRACE (header);
            httplib::Headers headers;

            if (header.isNotEmpty())
                headers.emplace ("Authorization", header.toStdString());

            // The token argument is left empty, so the Authorization header of each case is the
            // only one sent, or none when the case is empty.
            const auto answer = service.get (ServiceClient::api ("/library?platform=macos"), {}, headers);
            EXPECT_EQ (answer.status, 401);
            EXPECT_EQ (answer.json["code"].toString(), "invalid_token");
        }
    }

    // What a real server checks of a request, so that a client sending the
    // wrong thing fails here as it would against the vendor's service.
    TEST_F (SessionTest, RequestsAreCheckedAsARealServerChecksThem)
    {
        auto service = client();
        const auto login = ServiceClient::api ("/auth/login");
        const auto logout = ServiceClient::api ("/auth/logout");
        const std::string credentials = R"({"identifier":"demo","password":"demo-velmira"})";

        struct Case
        {
            const char* what;
            std::function<Answer()> send;
            int status;
            const char* code;
        };

        // Posting through service.raw() lets each case choose its content type. answerOf turns the
        // raw result into the same Answer the other calls return.
        const auto postAs = [&service] (const juce::String& path, const std::string& body, const char* contentType, const juce::String& token)
        {
            httplib::Headers headers;

            if (token.isNotEmpty())
                headers.emplace ("Authorization", ("Bearer " + token).toStdString());

            return ServiceClient::answerOf (service.raw().Post (path.toStdString(), headers, body, contentType));
        };

        // Rules checked: the content type must be application/json, with parameters allowed. A
        // logout body may be absent or an empty object, but not an object with fields or a
        // non-object. The library route needs a platform. Each logout case signs in inside its
        // lambda, so it revokes its own session and does not depend on an earlier case.
        const Case cases[] {
            { "a JSON body sent as text", [&]
              { return postAs (login, credentials, "text/plain", {}); },
              415,
              "unsupported_media_type" },
            { "a JSON body sent as a form", [&]
              { return postAs (login, credentials, "application/x-www-form-urlencoded", {}); },
              415,
              "unsupported_media_type" },
            { "a JSON body with parameters in its type", [&]
              { return postAs (login, credentials, "application/json; charset=utf-8", {}); },
              200,
              "" },
            { "a logout carrying data", [&]
              { return postAs (logout, R"({"all":true})", "application/json", signIn (standinDemoUser, standinDemoPassword)); },
              400,
              "invalid_body" },
            { "a logout whose body is no object", [&]
              { return postAs (logout, "[]", "application/json", signIn (standinDemoUser, standinDemoPassword)); },
              400,
              "invalid_json" },
            { "a logout with an empty object", [&]
              { return postAs (logout, "{}", "application/json", signIn (standinDemoUser, standinDemoPassword)); },
              200,
              "" },
            { "a logout with no body at all", [&]
              { return postAs (logout, "", "application/json", signIn (standinDemoUser, standinDemoPassword)); },
              200,
              "" },
            { "the library without a platform", [&]
              { return service.get (ServiceClient::api ("/library"), signIn (standinDemoUser, standinDemoPassword)); },
              400,
              "invalid_platform" },
            { "the library with the scheme in lower case", [&]
              {
                  httplib::Headers headers { { "Authorization", ("bearer " + signIn (standinDemoUser, standinDemoPassword)).toStdString() } };
                  return service.get (ServiceClient::api ("/library?platform=macos"), {}, headers);
              },
              200,
              "" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto answer = c.send();
            EXPECT_EQ (answer.status, c.status) << answer.body;

            // An empty code marks a case whose error code is not checked.
            if (*c.code != 0)
            {
                EXPECT_EQ (answer.json["code"].toString(), c.code);
            }
        }
    }
} // namespace
} // namespace kvl::test
