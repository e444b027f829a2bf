/*
 * Exercises the update check against a local HTTP server, where the fixture sets up one route for
 * each way the server can behave. Every route serves the same signed envelope, either as is or
 * damaged, oversized, redirected, cut off or stalled. Each test calls check with a URL on that
 * server, a current version, the public half of the fixture's key and a flag. It then compares the
 * outcome's message (or "ok") and update flag with the case. Two ServerHold members let handlers
 * block mid-request. The server's request counts and last headers show what was, or was not, asked
 * for.
 */
#include "tests/update/LoopbackServer.h"
#include "tests/update/SignedManifest.h"
#include "update/AppUpdater.h"

#include <gtest/gtest.h>

namespace
{
using namespace kvl::test::update;

juce::String message (const char* utf8) { return juce::String::fromUTF8 (utf8); }

// Folds success and failure into one string, so a single EXPECT_EQ covers both: "ok" on success,
// otherwise the error message.
juce::String messageOf (const kvl::update::CheckResult& outcome)
{
    return outcome.result.wasOk() ? juce::String ("ok") : outcome.result.getErrorMessage();
}

// A signed envelope padded with JSON whitespace to exactly size bytes.
std::string manifestOfSize (const juce::String& envelope, size_t size)
{
    std::string text = envelope.toStdString();
    // Puts the padding just before the envelope's last character, so the spaces land inside the
    // text rather than after it. For example, a 300-byte envelope asked to reach 131072 bytes gets
    // 130772 spaces inserted at index 299.
    text.insert (text.size() - 1, size - text.size(), ' ');
    return text;
}

class UpdateCheck : public ::testing::Test
{
protected:
    // Runs before any member is destroyed, so a handler still blocked in hold() can return before
    // the server member is torn down.
    void TearDown() override
    {
        // A server still holding a connection open lets go now.
        headersHold.release();
        bodyHold.release();
    }

    // key and envelope are declared before server, and members initialise in declaration order. So
    // they already hold values if the server runs its setup lambda while it is being constructed.
    SigningKey key = newSigningKey();
    juce::String envelope = signedEnvelope (toJson (validPayload()), key);

    ServerHold headersHold, bodyHold;

    LoopbackServer server { [this] (httplib::Server& http)
                            {
                                // Each fixed route copies its status and body into the handler, so
                                // later changes to the fixture do not alter the response.
                                const auto serve = [&http] (const std::string& path, int status, std::string body)
                                {
                                    http.Get (path, [status, body] (const httplib::Request&, httplib::Response& response)
                                              {
                                                      response.status = status;
                                                      response.set_content (body, "application/json"); });
                                };

                                serve ("/stable.json", 200, envelope.toStdString());
                                serve ("/missing.json", 404, "{}");
                                serve ("/broken.json", 500, envelope.toStdString());
                                // 131072 bytes is the largest manifest the check accepts: this
                                // size is expected to pass and one byte more to be refused. The 4
                                // MiB route lies far over that limit.
                                serve ("/exactly-max.json", 200, manifestOfSize (envelope, 131072));
                                serve ("/one-over-max.json", 200, manifestOfSize (envelope, 131073));
                                serve ("/huge.json", 200, manifestOfSize (envelope, 4 * 1024 * 1024));
                                // The payload holds the byte 0xFF, which never occurs in UTF-8;
                                // the check reports this as an invalid signature.
                                serve ("/not-utf8.json", 200, "{\"payload\":\"\xff\"}");

                                // Answers with a 302 to the good manifest; the test expects the
                                // redirect to be reported as a failure, not followed.
                                http.Get ("/moved.json", [] (const httplib::Request&, httplib::Response& response)
                                          { response.set_redirect ("/stable.json", 302); });

                                // Announces more than it sends, then drops the connection.
                                http.Get ("/cut.json", [this] (const httplib::Request&, httplib::Response& response)
                                          {
                                                  const auto body = envelope.toStdString();
                                                  // Content-Length is 100 bytes more than the body.
                                                  // The provider writes the whole body on its first
                                                  // call and returns false on the next, which ends the
                                                  // response with the announced length unmet.
                                                  response.set_content_provider (body.size() + 100, "application/json", [body] (size_t offset, size_t, httplib::DataSink& sink)
                                                                                 {
                                                                                     if (offset > 0)
                                                                                         return false;

                                                                                     sink.write (body.data(), body.size());
                                                                                     return true;
                                                                                 }); });

                                // Stall before any answer, or after the headers and half
                                // of the manifest, until the test ends.
                                http.Get ("/held-headers.json", [this] (const httplib::Request&, httplib::Response& response)
                                          {
                                              // Blocks before the response is built, so no headers
                                              // reach the client while the hold lasts.
                                              headersHold.hold();
                                              response.set_content (envelope.toStdString(), "application/json"); });
                                http.Get ("/held-body.json", [this] (const httplib::Request&, httplib::Response& response)
                                          {
                                              const auto body = envelope.toStdString();
                                              // Announces the full body but writes only the first
                                              // half on the first call. The next call blocks in
                                              // hold() and then returns false.
                                              response.set_content_provider (body.size(), "application/json", [this, body] (size_t offset, size_t, httplib::DataSink& sink)
                                                                             {
                                                                                 if (offset == 0)
                                                                                     return sink.write (body.data(), body.size() / 2);

                                                                                 bodyHold.hold();
                                                                                 return false; }); });
                            } };
};

TEST_F (UpdateCheck, AnswersOfTheChannel)
{
    // Each case pairs a server path with the expected message, where "ok" means success.
    struct Case
    {
        const char* path;
        juce::String expected;
    };

    const Case cases[] = {
        { "/stable.json", "ok" },
        { "/missing.json", message ("El canal oficial de actualizaciones aún no está publicado.") },
        { "/broken.json", message ("No se pudo consultar el canal oficial de actualizaciones.") },
        { "/moved.json", message ("No se pudo consultar el canal oficial de actualizaciones.") },
        { "/exactly-max.json", "ok" },
        { "/one-over-max.json", message ("Manifiesto de actualización demasiado grande.") },
        { "/huge.json", message ("Manifiesto de actualización demasiado grande.") },
        { "/cut.json", message ("Descarga del manifiesto interrumpida.") },
        { "/not-utf8.json", message ("La firma Ed25519 del manifiesto no es válida.") },
    };

    for (const auto& c : cases)
    {
        // Passing true lets this loopback http URL through; RefusedAddressCausesNoTraffic shows
        // the same URL refused with false. The signed release lies above 1.2.9, so every
        // successful check here reports an update.
        const auto outcome = kvl::update::check (server.url (c.path), "1.2.9", key.publicHex(), true);
        EXPECT_EQ (messageOf (outcome), c.expected) << c.path;
        EXPECT_EQ (outcome.updateAvailable, c.expected == "ok") << c.path;

        // A failed check must leave the release empty, with no partly read version or URL.
        if (outcome.result.failed())
        {
            EXPECT_TRUE (outcome.release.version.isEmpty() && outcome.release.url.isEmpty()) << c.path;
        }
    }

    // The redirect was reported, not followed.
    EXPECT_EQ (server.requestCount ("/moved.json"), 1);
    EXPECT_EQ (server.requestCount ("/stable.json"), 1);
}

TEST_F (UpdateCheck, AsksForFreshJson)
{
    // Against current version 1.3.0 the same signed release is not newer, so the check succeeds
    // without offering an update.
    const auto outcome = kvl::update::check (server.url ("/stable.json"), "1.3.0", key.publicHex(), true);
    EXPECT_TRUE (outcome.result.wasOk());
    EXPECT_FALSE (outcome.updateAvailable);

    const auto headers = server.lastHeaders();
    // The server's record of the last request shows the client asked for JSON and forbade cached
    // answers.
    EXPECT_EQ (headers.find ("Accept")->second, "application/json");
    EXPECT_EQ (headers.find ("Cache-Control")->second, "no-store");
}

TEST_F (UpdateCheck, RefusedAddressCausesNoTraffic)
{
    // Four refused inputs: the loopback URL itself with the flag false, the same URL with user
    // info before the host, an https URL on another host, and an empty URL.
    for (const auto& url : { server.url ("/stable.json"),
                             server.url ("/stable.json").replace ("127.0.0.1", "user@127.0.0.1"),
                             juce::String ("https://downloads.example.net/stable.json"),
                             juce::String() })
        EXPECT_EQ (messageOf (kvl::update::check (url, "1.2.9", key.publicHex(), false)),
                   message ("URL de actualización no autorizada."))
            << url;

    // A refused URL must not reach the network, so the server saw no request at all.
    EXPECT_EQ (server.requestCount(), 0);
}

TEST_F (UpdateCheck, CancellationEndsTheCheckEvenWhileTheServerStalls)
{
    struct Case
    {
        const char* path;
        const ServerHold& hold;
        juce::String expected;
    };

    // The check is asked to stop only once the server has stalled for a
    // while; an answer that comes in time is kept.
    const Case cases[] = {
        { "/stable.json", headersHold, "ok" },
        { "/held-headers.json", headersHold, message ("No se pudo conectar con el canal oficial de actualizaciones.") },
        { "/held-body.json", bodyHold, message ("Descarga del manifiesto interrumpida.") },
    };

    for (const auto& c : cases)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // The cancel callback turns true only after the hold has been held for 300 ms. For
        // /stable.json, headersHold is never taken, so that answer arrives before any cancellation
        // and is kept.
        const auto outcome = kvl::update::check (server.url (c.path), "1.2.9", key.publicHex(), true, [&c]
                                                 { return c.hold.heldFor (300.0); });

        EXPECT_EQ (messageOf (outcome), c.expected) << c.path;
        // The stalled handlers never finish on their own, so returning within 5 s shows
        // cancellation ended the wait.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0) << c.path;
    }

    // Neither hold has ended, so each cancelled check returned while its handler was still
    // blocked.
    EXPECT_FALSE (headersHold.ended() || bodyHold.ended()) << "the check waited for the server to let go";
}

TEST_F (UpdateCheck, NoServerMeansNoConnection)
{
    // The expected message is the connection failure, which differs from the message given for
    // HTTP error statuses.
    const auto url = "http://127.0.0.1:" + juce::String (closedPort()) + "/stable.json";
    EXPECT_EQ (messageOf (kvl::update::check (url, "1.2.9", key.publicHex(), true)),
               message ("No se pudo conectar con el canal oficial de actualizaciones."));
}
} // namespace
