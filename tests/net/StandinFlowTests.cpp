// The API client and package saving against the stand-in account service:
// the flows the program runs, end to end, and the service's faults.

#include "install/PackageDownload.h"
#include "platform/MemoryKeychain.h"
#include "service/ApiClient.h"
#include "tests/standin/StandinService.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using kvl::ApiClient;
using kvl::test::StandinFault;
using Policy = kvl::ApiClient::SessionPolicy;

namespace
{
// The library endpoint's path as the service sees it, used to set faults; the client itself asks
// for "/library" relative to its base URL.
const juce::String libraryPath = juce::String (kvl::test::standinApiPath) + "/library";
const juce::String packagePath = "/downloads/Velmira-3.0.18-macOS.pkg";

// Each test gets a fresh scope, an in-memory keychain installed for the fixture's lifetime, and a
// temporary root.
class StandinFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.has_value()) << "the standin fixture is not running";
        standin->trustCertificate();
        scope.emplace (standin->newScope ("net-client"));
    }

    /** A client of the scope, signed in as the demo account. */
    std::unique_ptr<ApiClient> signedInClient()
    {
        auto client = std::make_unique<ApiClient> (scope->baseUrl());
        // ManageStored lets the client keep the session it accepts in the keychain.
        auto answer = client->request ("POST", "/auth/login", kvl::object ({ { "identifier", kvl::test::standinDemoUser }, { "password", kvl::test::standinDemoPassword } }), Policy::ManageStored);
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // returns a value.
        EXPECT_EQ (answer.error, "");
        EXPECT_TRUE (client->acceptSession (answer.json).wasOk());
        return client;
    }

    std::optional<kvl::test::StandinService> standin = kvl::test::StandinService::fromEnvironment();
    std::optional<kvl::test::StandinScope> scope;
    std::shared_ptr<kvl::platform::MemoryKeychain> keychain = std::make_shared<kvl::platform::MemoryKeychain>();
    kvl::platform::ScopedKeychainForTesting keychainGuard { keychain };
    kvl::test::TemporaryRoot root;
};
} // namespace

TEST_F (StandinFlowTest, SignInLibraryDownloadsPackageAndSignOut)
{
    auto client = signedInClient();
    ASSERT_TRUE (client->hasSession());

    auto library = client->request ("GET", "/library", kvl::object ({ { "platform", "macos" } }), Policy::ManageStored);
    ASSERT_EQ (library.error, "");
    EXPECT_GT (library.json["products"].size(), 0);

    auto downloads = client->request ("GET", "/products/tavrin-velmira/downloads", kvl::object ({ { "platform", "macos" } }), Policy::ManageStored);
    ASSERT_EQ (downloads.error, "");
    // The product's first download entry; its filename must pass safePackageFilename before it
    // names a file.
    const auto entry = downloads.json["downloads"][0];
    const auto name = kvl::safePackageFilename (entry["filename"].toString());
    ASSERT_TRUE (name.isNotEmpty()) << entry["filename"].toString();

    auto target = kvl::packageDownloadDirectory().getChildFile (name);
    std::vector<double> progress;
    // Every progress value reported is collected, but only the last is checked.
    auto saved = client->download (entry["url"].toString(), target, [&] (double value)
                                   { progress.push_back (value); });
    ASSERT_TRUE (saved.wasOk()) << saved.getErrorMessage();
    // The saved file must match the size the entry announced, and progress must end at exactly
    // 1.0.
    EXPECT_EQ (target.getSize(), (juce::int64) entry["size"]);
    EXPECT_EQ (progress.back(), 1.0);

    auto signOut = client->request ("POST", "/auth/logout", kvl::object ({}), Policy::ManageStored);
    EXPECT_EQ (signOut.error, "");

    // The revoked token is refused, which ends the session here too.
    auto after = client->request ("GET", "/library", kvl::object ({ { "platform", "macos" } }), Policy::ManageStored);
    // After sign-out, the old token draws a 401, which clears the session and leaves the keychain
    // empty.
    EXPECT_EQ (after.status, 401);
    EXPECT_FALSE (client->hasSession());
    EXPECT_TRUE (keychain->items().empty());
}

TEST_F (StandinFlowTest, ServiceFaultsBecomeTheClientsTexts)
{
    struct Case
    {
        StandinFault fault;
        int status;
        juce::String error;
    };

    const juce::String notJson = "La API no ha devuelto JSON valido. El backend puede no estar instalado.";
    // Each fault hits one library request. A fresh signed-in client per case keeps one case's
    // effects out of the next.
    const Case cases[] = {
        { StandinFault::oversize, 200, "Respuesta demasiado grande." },
        { StandinFault::empty500, 500, notJson },
        { StandinFault::redirect, 302, juce::CharPointer_UTF8 ("Este recurso se ha movido.") },
        { StandinFault::page, 200, notJson },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        ASSERT_TRUE (scope->setFault (libraryPath, c.fault, 1).wasOk());
        auto client = signedInClient();
        auto response = client->request ("GET", "/library", kvl::object ({ { "platform", "macos" } }), Policy::ManageStored);

        EXPECT_EQ (response.status, c.status);
        EXPECT_EQ (response.error, c.error);
    }

    // An answer of exactly 1048576 bytes must not be refused as too large.
    ASSERT_TRUE (scope->setOversize (libraryPath, 1048576, 1).wasOk());
    auto client = signedInClient();
    auto exact = client->request ("GET", "/library", kvl::object ({ { "platform", "macos" } }), Policy::ManageStored);
    EXPECT_EQ (exact.status, 200);
    EXPECT_NE (exact.error, "Respuesta demasiado grande.");

    ASSERT_TRUE (scope->setFault (libraryPath, StandinFault::unauthorized, 1).wasOk());
    // With KeepStored, the 401 ends the session in the client yet leaves the one stored keychain
    // item in place.
    auto unauthorized = client->request ("GET", "/library", kvl::object ({ { "platform", "macos" } }), Policy::KeepStored);
    EXPECT_EQ (unauthorized.status, 401);
    EXPECT_FALSE (client->hasSession());
    EXPECT_EQ (keychain->items().size(), 1u);
}

TEST_F (StandinFlowTest, PackageFaultsBecomeTheDownloadTexts)
{
    // Each package fault mapped to the Spanish download text expected: a page in place of the
    // package, a redirect, and an empty 500.
    const std::pair<StandinFault, juce::String> cases[] = {
        { StandinFault::page, "El servidor ha devuelto una pagina en lugar del instalador. Actualiza la biblioteca y reintenta." },
        { StandinFault::redirect, "El ticket redirige a otra URL. Solicita un ticket HTTPS directo al servidor." },
        { StandinFault::empty500, "Error al descargar el instalador (HTTP 500)." },
    };

    // One fixed target for every case; after each fault it must not exist.
    auto target = kvl::packageDownloadDirectory().getChildFile ("Velmira.pkg");

    for (const auto& [fault, error] : cases)
    {
        ASSERT_TRUE (scope->setFault (packagePath, fault, 1).wasOk());
        // A client that is not signed in. The package URL is on the service's site, not under its
        // API base.
        ApiClient client (scope->baseUrl());
        EXPECT_EQ (client.download (scope->siteUrl() + packagePath, target, {}).getErrorMessage(), error);
        EXPECT_FALSE (target.exists());
    }

    // A stalled package ends when the client is cancelled from another thread.
    ASSERT_TRUE (scope->setFault (packagePath, StandinFault::stall, 1).wasOk());
    ApiClient client (scope->baseUrl());
    // Cancels from another thread after 300 ms, while the download waits on the stalled answer.
    std::thread canceller ([&client]
                           {
                               std::this_thread::sleep_for (300ms);
                               client.cancel(); });
    auto stalled = client.download (scope->siteUrl() + packagePath, target, {});
    // Joined before the checks, so the thread has finished with the client.
    canceller.join();
    EXPECT_EQ (stalled.getErrorMessage(), "Descarga cancelada o interrumpida. Reintenta la instalacion.");
    // Nothing is left in the folder, not even a partial.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0);
}
