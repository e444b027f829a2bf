#include "SignInTestSupport.h"
#include "tests/standin/StandinService.h"
#include "tests/ui/ViewFixture.h"
#include "ui/JobSteps.h"
#include "ui/library/CardModel.h"

#include <set>

using kvl::test::pumpUntil;
using kvl::test::utf8;
using Result = kvl::MainComponent::Result;

namespace
{
// The service path the tests look for in the log to show that a session was revoked.
const char* const logoutPath = "/wp-json/kvl-center/v1/auth/logout";
const std::set<juce::String> demoOwned { "tavrin-velmira", "drumforge_pro", "tavrin-kvl-orvane" };

/** A preview view (no start-up job, no timer, no update check) whose client
    talks to a scope of its own on the stand-in service, with an
    in-memory keychain. */
class SignInService : public ::testing::Test
{
protected:
    // Virtual so the English fixture can rebuild the same setup under another language.
    virtual const char* language() const { return "es_ES.UTF-8"; }

    void SetUp() override
    {
        standin = kvl::test::StandinService::fromEnvironment();
        // An assert failure inside SetUp skips the test body, so no test runs without the service.
        ASSERT_TRUE (standin.has_value()) << "the stand-in service is not running: run this test through ctest (fixture \"standin\")";
        standin->trustCertificate();
        scope.emplace (standin->newScope ("signin"));
        // Set up before the view is built, so the view takes this language and the scope's base
        // URL from it.
        surroundings.emplace (language(), scope->baseUrl().toRawUTF8());
        view = std::make_unique<kvl::MainComponent> (false);
    }

    // The view goes first, while the surroundings and the scope it was built on still exist.
    void TearDown() override { view.reset(); }

    template <typename T>
    T& find (const juce::String& id)
    {
        return kvl::test::child<T> (*view, id);
    }

    juce::TextEditor& identifier() { return find<juce::TextEditor> ("identifierEditor"); }
    juce::TextEditor& secret() { return find<juce::TextEditor> ("secretEditor"); }

    /** Presses a button and waits until the job it started is applied. */
    void pressAndWait (const juce::String& buttonId)
    {
        kvl::test::press (find<juce::Button> (buttonId));
        // Fails here, and shows the panel's message, when local validation stopped the press
        // before any job started.
        ASSERT_TRUE (view->isBusy()) << view->statusText();
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! view->isBusy(); },
                                30000));
    }

    void signIn (const juce::String& who, const juce::String& password)
    {
        kvl::test::type (identifier(), who);
        kvl::test::type (secret(), password);
        pressAndWait ("submitButton");
    }

    /** Asks for a code in code mode; the challenge the panel now holds. */
    juce::String requestCode (const juce::String& email)
    {
        // Assumes the panel is in password mode, so one click leads to the code request; callers
        // start from a fresh view.
        kvl::test::press (find<juce::Button> ("modeButton"));
        kvl::test::type (identifier(), email);
        pressAndWait ("submitButton");
        return view->pendingChallenge();
    }

    /** The stored session as the keychain holds it; void when none is. */
    juce::var storedSession() const
    {
        // The keychain is the in-memory one installed by ViewSurroundings, so the test sees
        // exactly what the view stored.
        const auto items = surroundings->memory->items();

        if (items.empty())
            return {};

        // More than one item would mean a stale session was kept next to the new one.
        EXPECT_EQ (items.size(), 1u);
        return juce::JSON::parse (items.front().data.toString());
    }

    bool panelShown() { return find<juce::Component> ("submitButton").isVisible(); }

    /** Library entries and the badges their cards show. */
    void expectDemoLibrary (const char* ownedBadge)
    {
        const auto& entries = view->getEntries();
        // Signed in or not, the library lists every catalogue product once.
        ASSERT_EQ (entries.size(), kvl::catalog().size());

        kvl::RowContext context;
        context.signedIn = true;
        context.spanish = view->isSpanish();
        // Computed from the entries in the same way as the view, so describeCard gives the badge
        // the real cards show.
        context.flagshipOwned = kvl::flagshipOwned (entries);

        for (const auto& entry : entries)
        {
            const bool owned = demoOwned.count (entry.product.slug) > 0;
            EXPECT_EQ ((bool) entry.item["owned"], owned) << entry.product.slug;

            if (owned)
            {
                EXPECT_EQ (kvl::describeCard (entry, context).badge, ownedBadge) << entry.product.slug;
            }
        }

        // The purchases come first in My library.
        std::set<juce::String> firstCards;
        // Compared as a set, so the order of the three purchases among themselves does not matter.
        for (int i = 0; i < 3; ++i)
            firstCards.insert (find<juce::Component> ("rowsContent").getChildComponent (i)->getComponentID());

        EXPECT_EQ (firstCards, demoOwned);
    }

    /** Whether the service logged a request of this scope. */
    bool serviceLogged (const juce::String& request) const
    {
        // The scope suffix keeps requests from other scopes in the shared service log from
        // matching.
        const auto line = request + " [scope " + scope->name() + "]";
        // Polls for up to 5 seconds because the log line may be written after the client already
        // has its answer.
        return pumpUntil ([&]
                          { return standin->stateFolder().getChildFile ("service.log").loadFileAsString().contains (line); },
                          5000);
    }

    std::optional<kvl::test::StandinService> standin;
    std::optional<kvl::test::StandinScope> scope;
    std::optional<kvl::test::ViewSurroundings> surroundings;
    std::unique_ptr<kvl::MainComponent> view;
};

class SignInServiceInEnglish : public SignInService
{
protected:
    const char* language() const override { return "en_US.UTF-8"; }
};

/** Whether the service still honours a session token (the library answers). */
int libraryStatusWith (const juce::String& baseUrl, const juce::var& session)
{
    // Installs a keychain of its own, so accepting the session here does not touch the item the
    // view stored.
    const kvl::platform::ScopedKeychainForTesting ownKeychain { std::make_shared<kvl::platform::MemoryKeychain>() };
    kvl::ApiClient client (baseUrl);
    EXPECT_TRUE (client.acceptSession (session).wasOk());
    // KeepStored leaves any stored session alone, and only the status is returned: 401 means the
    // service no longer accepts the token.
    return client.request ("GET", "/library", kvl::object ({ { "platform", "macos" } }), kvl::ApiClient::SessionPolicy::KeepStored).status;
}
} // namespace

TEST_F (SignInService, PasswordSignInShowsTheAccountsLibraryAndStoresOnlyTheSession)
{
    // The password is sent without its surrounding spaces.
    signIn ("demo", "  demo-velmira  ");

    // Signing in refreshes the Club state, whose outcome ends in the status line.
    EXPECT_TRUE (view->isSignedIn()) << view->statusText();
    // The status line ends with the Club refresh that follows sign-in, not with the sign-in
    // message itself.
    EXPECT_EQ (view->statusText(), "Estado Club consultado en el servidor.");
    EXPECT_FALSE (panelShown());
    EXPECT_TRUE (find<juce::Component> ("logoutButton").isVisible());
    EXPECT_TRUE (secret().isEmpty());
    EXPECT_EQ (view->getAccountEmail(), "demo@tavrin.test");
    expectDemoLibrary ("COMPRA");

    const auto session = storedSession();
    // The token must be 64 lowercase hex characters.
    EXPECT_TRUE (session["token"].toString().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (session["token"].toString().length(), 64);
    // expires_at is in seconds, so the current time is divided from milliseconds before comparing;
    // the session must not already be expired.
    EXPECT_GT ((juce::int64) session["expires_at"], juce::Time::currentTimeMillis() / 1000);
    // The whole stored JSON is searched, so the password cannot be in any field.
    EXPECT_FALSE (juce::JSON::toString (session).contains ("demo-velmira"));
}

TEST_F (SignInService, SigningInWithThePlusTabOpenLoadsBothClubAndPlus)
{
    // The PLUS tab is opened while signed out, so its catalogue can only be loaded by the sign-in.
    kvl::test::press (find<juce::Button> ("plusTab"));
    ASSERT_TRUE (view->getPlusItems().empty());

    // The Club refresh and the PLUS catalogue both follow the sign-in.
    signIn ("demo", "demo-velmira");
    ASSERT_TRUE (view->isSignedIn()) << view->statusText();
    EXPECT_FALSE (view->getPlusItems().empty()) << view->statusText();
    // The PLUS refresh reports last, so its text ends up on the status line.
    EXPECT_EQ (view->statusText(), "Biblioteca PLUS actualizada.");
    EXPECT_TRUE (serviceLogged ("GET /wp-json/kvl-center/v1/club -> 200"));
}

TEST_F (SignInService, RefusedPasswordSignInsShowWhyAndLeaveNoSession)
{
    const struct
    {
        const char* who;
        const char* password;
        const char* status;
        // For the service that lacks password sign-in and for the broken session, the typed
        // password stays so it can be sent again.
        bool secretCleared; // only a 401 answer empties the field
    } cases[] = {
        { "legacy", "legacy-service", "El servidor TAVRIN necesita actualizar kvl-center-api para admitir usuario y contraseña.", false },
        { "demo", "demo-wrong", "Email, usuario o contraseña incorrectos.", true },
        { "broken@tavrin.test", "broken-session", "El servidor no ha emitido una sesion valida.", false },
    };

    // The cases share one view in order, so each one also shows that an earlier refusal left
    // nothing that affects the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.who);
        signIn (c.who, c.password);

        EXPECT_FALSE (view->isSignedIn());
        EXPECT_EQ (view->statusText(), utf8 (c.status));
        EXPECT_TRUE (panelShown());
        EXPECT_EQ (secret().isEmpty(), c.secretCleared);
        EXPECT_TRUE (storedSession().isVoid());
        // The view still lists the full catalogue after a refusal.
        EXPECT_EQ (view->getEntries().size(), kvl::catalog().size());
    }

    // The broken answer was revoked on the service before it was forgotten.
    EXPECT_TRUE (serviceLogged ("POST " + juce::String (logoutPath) + " -> 401"));
}

TEST_F (SignInService, ASessionTheKeychainRefusesIsEndedOnTheService)
{
    // Only the keychain's add fails, after the service has already issued a session.
    surroundings->memory->failWith (kvl::platform::MemoryKeychain::Operation::add, -25308);
    signIn ("demo", "demo-velmira");

    EXPECT_FALSE (view->isSignedIn());
    // The keychain's own status code is shown on the status line.
    EXPECT_EQ (view->statusText(), "Keychain: -25308");
    EXPECT_TRUE (storedSession().isVoid());

    // The logout named the session the service had just opened.
    EXPECT_TRUE (serviceLogged ("POST " + juce::String (logoutPath) + " -> 200"));
}

TEST_F (SignInServiceInEnglish, CodeSignInSendsACodeAndSignsInWithIt)
{
    // The padded, mixed-case address still ends as the lowercase account email checked below.
    const auto challenge = requestCode (" Demo@Tavrin.test ");

    EXPECT_EQ (view->statusText(), utf8 ("Código enviado. Revisa también la carpeta de spam."));
    ASSERT_TRUE (challenge.isNotEmpty());
    EXPECT_EQ (view->getAccountEmail(), "demo@tavrin.test");
    EXPECT_FALSE (identifier().isVisible());
    EXPECT_TRUE (secret().isVisible());
    EXPECT_EQ (find<juce::Button> ("submitButton").getButtonText(), "VERIFY AND SIGN IN");

    // The service reveals the code it sent for this challenge, standing in for reading the email.
    const auto code = standin->codeFor (challenge);
    ASSERT_EQ (code.length(), 8);
    kvl::test::type (secret(), code);
    // The same submit button now verifies, because the panel is in code entry.
    pressAndWait ("submitButton");

    EXPECT_TRUE (view->isSignedIn()) << view->statusText();
    EXPECT_EQ (view->statusText(), "Club status checked with the server.");
    // Verification uses up the challenge, so it is cleared on success.
    EXPECT_TRUE (view->pendingChallenge().isEmpty());
    EXPECT_TRUE (secret().isEmpty());
    expectDemoLibrary ("OWNED");
    EXPECT_EQ (storedSession()["email"].toString(), "demo@tavrin.test");
}

TEST_F (SignInService, RefusedCodeReturnsToTheCodeRequestWithTheEmailKept)
{
    const struct
    {
        const char* name;
        juce::int64 wait; // seconds on the service's clock before verifying
        bool wrongCode;
        const char* status;
    } cases[] = {
        { "wrong code", 0, true, "Código incorrecto. Solicita un código nuevo." },
        { "expired code", 601, false, "El código ha caducado. Solicita un código nuevo." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new view per case, so requestCode starts in password mode and finds no challenge left
        // by the previous case.
        view = std::make_unique<kvl::MainComponent> (false);
        const auto challenge = requestCode ("demo@tavrin.test");
        ASSERT_TRUE (challenge.isNotEmpty());
        const auto code = standin->codeFor (challenge);
        ASSERT_EQ (code.length(), 8);

        // 601 seconds on the service's clock makes the code expire before it is verified; 0 leaves
        // it valid.
        ASSERT_TRUE (scope->advanceClock (c.wait).wasOk());
        // Any other eight-digit value is wrong: 00000042 gives 42 % 99999999 + 1 = 43, so
        // 00000043, and 99999999 gives 0 + 1, so 00000001.
        kvl::test::type (secret(), c.wrongCode ? juce::String (code.getLargeIntValue() % 99999999 + 1).paddedLeft ('0', 8) : code);
        pressAndWait ("submitButton");

        EXPECT_FALSE (view->isSignedIn());
        EXPECT_EQ (view->statusText(), utf8 (c.status));
        // A refused code drops the challenge and goes back to the code request with the email
        // kept, so a new code has to be requested.
        EXPECT_TRUE (view->pendingChallenge().isEmpty());
        EXPECT_TRUE (identifier().isVisible());
        EXPECT_FALSE (secret().isVisible());
        EXPECT_EQ (identifier().getText(), "demo@tavrin.test");
        EXPECT_TRUE (secret().isEmpty());
        EXPECT_EQ (find<juce::Button> ("submitButton").getButtonText(), utf8 ("ENVIAR CÓDIGO"));
        EXPECT_TRUE (storedSession().isVoid());
        // Resets the scope, which undoes the clock advance and the failed attempt before the next
        // case.
        ASSERT_TRUE (scope->reset().wasOk());
    }
}

TEST_F (SignInService, OtherVerifyFailuresKeepTheChallengeForAnotherTry)
{
    const auto challenge = requestCode ("demo@tavrin.test");
    const auto code = standin->codeFor (challenge);
    ASSERT_EQ (code.length(), 8);

    // The fault applies to one verify request only; the retry below gets the normal answer.
    ASSERT_TRUE (scope->setFault ("/wp-json/kvl-center/v1/auth/verify", kvl::test::StandinFault::empty500, 1).wasOk());
    kvl::test::type (secret(), code);
    pressAndWait ("submitButton");

    EXPECT_EQ (view->statusText(), "La API no ha devuelto JSON valido. El backend puede no estar instalado.");
    EXPECT_EQ (view->pendingChallenge(), challenge);
    // An answer that is not a refusal keeps both the challenge and the typed code, so pressing
    // submit again retries unchanged.
    EXPECT_EQ (secret().getText(), code);
    EXPECT_EQ (find<juce::Button> ("submitButton").getButtonText(), "VERIFICAR Y ACCEDER");

    pressAndWait ("submitButton");
    EXPECT_TRUE (view->isSignedIn()) << view->statusText();
}

TEST_F (SignInService, SignOutRevokesTheSessionForgetsItAndShowsTheCatalog)
{
    signIn ("demo@tavrin.test", "demo-velmira");
    ASSERT_TRUE (view->isSignedIn()) << view->statusText();
    // Copied before signing out, so the token can later be tried against the service directly.
    const auto session = storedSession();

    kvl::test::press (find<juce::Button> ("logoutButton"));
    // Read before pumping, while the revoke job still shows its working text.
    EXPECT_EQ (view->statusText(), utf8 ("Revocando sesión..."));
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! view->isBusy(); },
                            30000));

    EXPECT_FALSE (view->isSignedIn());
    EXPECT_EQ (view->statusText(), "Sesion cerrada.");
    EXPECT_TRUE (panelShown());
    EXPECT_FALSE (find<juce::Component> ("logoutButton").isVisible());
    EXPECT_TRUE (storedSession().isVoid());

    const auto& entries = view->getEntries();
    EXPECT_EQ (entries.size(), kvl::catalog().size());
    EXPECT_TRUE (std::all_of (entries.begin(), entries.end(), [] (const auto& e)
                              { return e.item.isVoid(); }));

    // A 401 for the old token shows the service itself revoked it, not only this client.
    EXPECT_EQ (libraryStatusWith (scope->baseUrl(), session), 401);
}

TEST_F (SignInService, SignOutAnswered401StillSignsOutHere)
{
    signIn ("demo", "demo-velmira");
    ASSERT_TRUE (view->isSignedIn()) << view->statusText();

    // One logout request gets a 401 answer; signing out here must not depend on the service
    // accepting it.
    ASSERT_TRUE (scope->setFault (logoutPath, kvl::test::StandinFault::unauthorized, 1).wasOk());
    pressAndWait ("logoutButton");

    EXPECT_FALSE (view->isSignedIn());
    EXPECT_EQ (view->statusText(), "Sesion cerrada.");
    EXPECT_TRUE (panelShown());
    EXPECT_TRUE (storedSession().isVoid());
}

TEST (SignOutWithoutService, UnreachableServiceKeepsTheSessionAndShowsTheError)
{
    // Nothing listens on port 9 of the loopback address, so every request from this view fails to
    // connect.
    const char* unreachable = "https://127.0.0.1:9/wp-json/kvl-center/v1";
    kvl::test::ViewSurroundings surroundings ("es_ES.UTF-8", unreachable);
    {
        // The client is scoped so it goes away after writing the session into the surroundings'
        // keychain and before the view is built; the token is 64 characters and expires in an
        // hour.
        kvl::ApiClient client (unreachable);
        ASSERT_TRUE (client.acceptSession (kvl::object ({ { "token", juce::String::repeatedString ("ab", 32) },
                                                          { "expires_at", juce::Time::currentTimeMillis() / 1000 + 3600 } }))
                         .wasOk());
    }

    kvl::MainComponent view (false);
    // Restores the stored session through the view's own job machinery, standing in for the
    // start-up job that preview views do not run.
    view.run ("Recuperando...", [] (kvl::ApiClient& api)
              {
        Result r;
        EXPECT_TRUE (api.restoreSession (kvl::ApiClient::SessionPolicy::ManageStored).wasOk());
        r.signedIn = api.hasSession();
        return r; });
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! view.isBusy(); }));
    ASSERT_TRUE (view.isSignedIn());

    kvl::test::press (kvl::test::child<juce::Button> (view, "logoutButton"));
    EXPECT_TRUE (view.isBusy());
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! view.isBusy(); },
                            30000));

    // When the service cannot be reached, logout keeps the session, both on screen and in the
    // keychain.
    EXPECT_TRUE (view.isSignedIn());
    EXPECT_EQ (view.statusText(), "No se pudo conectar con TAVRIN. Comprueba la conexion y el backend.");
    EXPECT_TRUE (kvl::test::child<juce::Component> (view, "logoutButton").isVisible());
    EXPECT_FALSE (kvl::test::child<juce::Component> (view, "submitButton").isVisible());
    EXPECT_EQ (surroundings.memory->items().size(), 1u);
}

TEST_F (SignInService, AFailedLibrarySyncKeepsThePurchasesOnScreen)
{
    // The library is sync'd through this path, so faults set on it hit only the library request.
    const juce::String libraryPath = juce::String (kvl::test::standinApiPath) + "/library";
    signIn ("demo", "demo-velmira");
    ASSERT_TRUE (view->isSignedIn()) << view->statusText();

    const struct
    {
        kvl::test::StandinFault fault;
        const char* status;
    } cases[] = {
        { kvl::test::StandinFault::empty500, "La API no ha devuelto JSON valido. El backend puede no estar instalado." },
        { kvl::test::StandinFault::page, "La API no ha devuelto JSON valido. El backend puede no estar instalado." },
        { kvl::test::StandinFault::oversize, "Respuesta demasiado grande." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        // One failing answer per case, so each refresh meets exactly one fault.
        ASSERT_TRUE (scope->setFault (libraryPath, c.fault, 1).wasOk());
        pressAndWait ("refreshButton");

        EXPECT_TRUE (view->isSignedIn());
        EXPECT_EQ (view->statusText(), utf8 (c.status));
        EXPECT_EQ (view->getAccountEmail(), "demo@tavrin.test");
        // Every failure other than a rejected session keeps the purchases and their badges on
        // screen.
        expectDemoLibrary ("COMPRA");
    }

    // A rejected session still ends it: the purchases go with it.
    ASSERT_TRUE (scope->setFault (libraryPath, kvl::test::StandinFault::unauthorized, 1).wasOk());
    pressAndWait ("refreshButton");

    EXPECT_FALSE (view->isSignedIn());
    EXPECT_TRUE (panelShown());
    EXPECT_TRUE (view->getAccountEmail().isEmpty());
    const auto& entries = view->getEntries();
    EXPECT_EQ (entries.size(), kvl::catalog().size());
    EXPECT_TRUE (std::all_of (entries.begin(), entries.end(), [] (const auto& e)
                              { return e.item.isVoid(); }));
}

TEST_F (SignInService, TheNextAccountIsNeverShownUnderThePreviousAddress)
{
    signIn ("demo", "demo-velmira");
    ASSERT_EQ (view->getAccountEmail(), "demo@tavrin.test");

    pressAndWait ("logoutButton");
    ASSERT_FALSE (view->isSignedIn());
    EXPECT_TRUE (view->getAccountEmail().isEmpty());

    // The second account's first library sync fails, so any purchases shown could only be left
    // over from the first account.
    ASSERT_TRUE (scope->setFault (juce::String (kvl::test::standinApiPath) + "/library", kvl::test::StandinFault::empty500, 1).wasOk());
    signIn ("nina", "nina-solenne");

    EXPECT_TRUE (view->isSignedIn()) << view->statusText();
    // The second account's email is never checked here, only that the first account's address is
    // not shown.
    EXPECT_NE (view->getAccountEmail(), "demo@tavrin.test");
    // Nothing of the first account's purchases either (the Club refresh
    // after signing in may already show the second account's own).
    for (const auto& entry : view->getEntries())
        EXPECT_FALSE (demoOwned.count (entry.product.slug) > 0 && (bool) entry.item["owned"]) << entry.product.slug;
}

TEST_F (SignInService, AFirstSyncThatFailsStillShowsTheCatalog)
{
    // The start-up job finds a stored session and a library that fails:
    // a view with nothing to keep shows the catalog; one with entries keeps them.
    ASSERT_TRUE (scope->setFault (juce::String (kvl::test::standinApiPath) + "/library", kvl::test::StandinFault::empty500).wasOk());
    kvl::ApiClient client (scope->baseUrl());
    // The session comes straight from the service's sign-in, bypassing the panel, as a stored
    // session found at start-up would.
    ASSERT_TRUE (client.acceptSession (kvl::object ({ { "token", standin->signIn ("demo", "demo-velmira") },
                                                      { "expires_at", juce::Time::currentTimeMillis() / 1000 + 3600 } }))
                     .wasOk());

    for (const bool viewHasEntries : { false, true })
    {
        SCOPED_TRACE (viewHasEntries);
        Result result;
        // viewHasEntries says whether the view already lists entries; the sync decides from it
        // whether to fill result.entries.
        kvl::syncLibrary (client, result, viewHasEntries);

        EXPECT_TRUE (result.signedIn);
        EXPECT_EQ (result.status, 500);
        // With entries on screen the result carries none, so the view keeps what it shows;
        // otherwise it carries the full catalogue.
        EXPECT_EQ (result.entries.size(), viewHasEntries ? 0u : kvl::catalog().size());
    }
}
