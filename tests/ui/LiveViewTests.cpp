#include "ViewFixture.h"

#include "platform/Locations.h"

using kvl::test::pumpUntil;
using kvl::test::utf8;

namespace
{
// Stores a session for baseUrl the way a sign-in does.
void storeSession (const juce::String& baseUrl)
{
    kvl::ApiClient client (baseUrl);
    const auto expires = juce::Time::currentTimeMillis() / 1000 + 3600;
    const auto accepted = client.acceptSession (kvl::object ({ { "token", juce::String::repeatedString ("ab", 32) },
                                                               { "expires_at", expires } }));
    ASSERT_TRUE (accepted.wasOk()) << accepted.getErrorMessage();
}
} // namespace

TEST (LiveView, StartsSignedOutWithTheCatalogWhenNoSessionIsStored)
{
    kvl::test::ViewSurroundings surroundings ("es_ES.UTF-8", "");
    kvl::MainComponent view (true);

    EXPECT_TRUE (view.isBusy());
    EXPECT_EQ (view.statusText(), utf8 ("Detectando plugins y recuperando sesión..."));

    ASSERT_TRUE (pumpUntil ([&]
                            { return ! view.isBusy(); },
                            20000));
    EXPECT_FALSE (view.isSignedIn());
    EXPECT_EQ (view.statusText(), utf8 ("Inicia sesión para gestionar tus productos."));
    EXPECT_EQ (view.getEntries().size(), kvl::catalog().size());
}

TEST (LiveView, StoredSessionIsRestoredAndAnUnreachableServiceKeepsIt)
{
    const char* unreachable = "https://127.0.0.1:9/wp-json/kvl-center/v1";
    kvl::test::ViewSurroundings surroundings ("en_US.UTF-8", unreachable);
    storeSession (unreachable);

    kvl::MainComponent view (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! view.isBusy(); },
                            30000));

    // A connection failure is not a rejection: the session stays, the error shows.
    EXPECT_TRUE (view.isSignedIn());
    EXPECT_EQ (view.statusText(), "No se pudo conectar con TAVRIN. Comprueba la conexion y el backend.");
    EXPECT_FALSE (kvl::test::child<juce::Component> (view, "identifierEditor").isVisible());
    EXPECT_TRUE (kvl::test::child<juce::Component> (view, "logoutButton").isVisible());
    EXPECT_EQ (view.getEntries().size(), kvl::catalog().size());
}

TEST (LiveView, EmptyServiceAddressSendsNothingAndReportsIt)
{
    kvl::test::ViewSurroundings surroundings ("es_ES.UTF-8", "");
    storeSession ("");

    kvl::MainComponent view (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! view.isBusy(); },
                            20000));

    EXPECT_TRUE (view.isSignedIn());
    EXPECT_EQ (view.statusText(), "La API requiere HTTPS y una ruta valida.");

    // A manual sync goes through the same path. The click is made directly:
    // the job fails at once, so a posted click could start and finish it
    // within one pass of the message loop.
    kvl::test::child<juce::Button> (view, "refreshButton").onClick();
    ASSERT_TRUE (view.isBusy());
    EXPECT_EQ (view.statusText(), "Sincronizando biblioteca...");
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! view.isBusy(); },
                            20000));
    EXPECT_EQ (view.statusText(), "La API requiere HTTPS y una ruta valida.");
}
