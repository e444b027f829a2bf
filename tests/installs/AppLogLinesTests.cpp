#include "service/RequestLog.h"
#include "tests/installs/InstallsFixture.h"

namespace kvl::test
{
namespace
{
    TEST (RequestLogLine, KeepsMethodHostPathStatusAndDurationOnly)
    {
        struct Case
        {
            const char* method;
            const char* url;
            int status;
            double ms;
            const char* line;
        };

        const Case cases[] {
            { "GET", "https://127.0.0.1:48443/wp-json/kvl-center/v1/library?platform=macos", 200, 12.4, "GET 127.0.0.1:48443 /wp-json/kvl-center/v1/library 200 12 ms" },
            { "GET", "https://user:secret@cdn.test/files/V.pkg?ticket=abc#part", 403, 0.2, "GET cdn.test /files/V.pkg 403 0 ms" },
            { "POST", "https://host.test", 0, 15000.0, "POST host.test / 0 15000 ms" },
            { "GET", "https://host.test?token=abc", 404, 1.0, "GET host.test / 404 1 ms" },
            { "GET", "no address", 0, 0.0, "GET - / 0 0 ms" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (requestLogLine (c.method, c.url, c.status, c.ms), c.line);

        const std::pair<const char*, const char*> names[] {
            { "Demo@Tavrin.Test", "@tavrin.test" },
            { "first@second@example.org ", "@example.org" },
            { "demo", "a user name" },
            { "", "a user name" },
        };

        for (const auto& [identifier, logged] : names)
            EXPECT_EQ (signInLogName (identifier), logged);

        EXPECT_TRUE (signInLogLine ("/library", object ({ { "identifier", "x@y.z" } }), 200).isEmpty());
    }

    using AppLogLinesTest = InstallsTest;

    // The client's requests and downloads, the sign-in steps and the
    // installer tools each leave their line, and none carries a secret.
    TEST_F (AppLogLinesTest, RequestsSignInAndInstallerToolsAreLoggedWithoutSecrets)
    {
        const juce::String password = "pw-secret-4711";
        client->request ("POST", "/auth/login", object ({ { "identifier", "Someone.Special@Example.Test" }, { "password", password } }), ApiClient::SessionPolicy::ManageStored);
        client->request ("POST", "/auth/verify", object ({ { "challenge_id", "c1" }, { "code", "98765432" } }), ApiClient::SessionPolicy::ManageStored);
        client->acceptSession (object ({ { "token", "short" } }));

        const auto drumforge = plugInBundles ("Drumforge", "com.tavrin.drumforge", "1.0.54");
        answer ("/products/drumforge_pro/downloads",
                downloadsAnswer ({ packageEntry ("Drumforge-1.0.54.dmg", host ("Drumforge-1.0.54.dmg", package (drumforge, Container::dmg)) + "?ticket=t-secret", "1.0.54") }));
        const auto installed = run (requestFor ("drumforge_pro"));
        ASSERT_TRUE (installed.message.startsWith ("Plugin instalado.")) << installed.message << installed.error;

        const auto text = log.text();
        const auto port = juce::String (server.port());

        for (const auto& expected : { "POST 127.0.0.1:" + port + " /api/auth/login 404 ", juce::String ("sign-in with password for @example.test: HTTP 404"), juce::String ("sign-in with e-mail code: HTTP 404"), juce::String ("sign-in: session refused: El servidor no ha emitido una sesion valida."), "GET 127.0.0.1:" + port + " /api/products/drumforge_pro/downloads 200 ", "GET 127.0.0.1:" + port + " /files/Drumforge-1.0.54.dmg 200 ", juce::String ("installer tool /usr/bin/hdiutil exited 0, log "), juce::String ("installer tool /usr/sbin/spctl exited 0, log "), juce::String ("installer tool /usr/bin/osascript exited 0, log "), juce::String ("/installation.log") })
            EXPECT_TRUE (text.contains (expected)) << expected << "\n"
                                                   << text;

        for (const auto& secret : { password, juce::String ("98765432"), juce::String ("Someone.Special"), juce::String ("t-secret") })
            EXPECT_FALSE (text.containsIgnoreCase (secret)) << secret;
    }
} // namespace
} // namespace kvl::test
