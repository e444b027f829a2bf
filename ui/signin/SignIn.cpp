/*
 * Runs sign-in and sign-out on the ApiClient inside jobs started with run, and turns each answer
 * into a Result for the view.
 */
#include "ui/MainComponent.h"

#include "ui/JobLog.h"
#include "ui/JobSteps.h"
#include "ui/signin/SignInRules.h"

namespace kvl
{
namespace
{
    using Result = MainComponent::Result;
    constexpr auto manageStored = ApiClient::SessionPolicy::ManageStored;

    // A sign-in answer becomes the session, and the library is synced at
    // once. An answer that is no usable session is revoked on the service
    // and forgotten here, so nothing half-accepted stays behind.
    void takeSession (ApiClient& api, Result& result, bool viewHasEntries)
    {
        // Revoking and then forgetting makes sure a refused answer leaves neither a service
        // session nor a stored one.
        if (const auto accepted = api.acceptSession (result.json); accepted.failed())
        {
            api.revokeRefusedSession (result.json);
            api.forgetSession();
            result.message = accepted.getErrorMessage();
            return;
        }

        syncLibrary (api, result, viewHasEntries);
    }

    Result passwordSignIn (ApiClient& api, const juce::String& identifier, const juce::String& password, bool viewHasEntries)
    {
        Result result;
        takeResponse (result, api.request ("POST", "/auth/login", object ({ { "identifier", identifier }, { "password", password } }), manageStored));

        // A 404 is read as the server lacking the login route, and it gets its own message instead
        // of taking a session.
        if (result.status == 404)
            result.message = juce::String::fromUTF8 ("El servidor TAVRIN necesita actualizar kvl-center-api para admitir usuario y contraseña.");
        else if (succeeded (result))
            takeSession (api, result, viewHasEntries);

        // signedIn comes from the client's actual state, not from the HTTP status, so a successful
        // answer whose session was refused still reads as signed out.
        result.signedIn = api.hasSession();
        logSignInOutcome (identifier, result.signedIn, result.status, result.message.isNotEmpty() ? result.message : result.error);
        return result;
    }

    Result codeSignIn (ApiClient& api, const juce::String& identifier, const juce::String& code, const juce::String& challenge, bool viewHasEntries)
    {
        Result result;

        // Without a pending challenge the identifier is sent as the email to start a code sign-in;
        // with one, the secret is sent as the code for that challenge.
        if (challenge.isNotEmpty())
            takeResponse (result, api.request ("POST", "/auth/verify", object ({ { "challenge_id", challenge }, { "code", code } }), manageStored));
        else
            takeResponse (result, api.request ("POST", "/auth/start", object ({ { "email", identifier } }), manageStored));

        // A start answer carries the challenge, which the view takes over
        // when it applies the result.
        if (succeeded (result) && challenge.isEmpty())
            result.message = juce::String::fromUTF8 ("Código enviado. Revisa también la carpeta de spam.");
        else if (succeeded (result))
            takeSession (api, result, viewHasEntries);

        result.signedIn = api.hasSession();
        logSignInOutcome (identifier, result.signedIn, result.status, result.message.isNotEmpty() ? result.message : result.error);
        return result;
    }

    Result signOut (ApiClient& api)
    {
        Result result;
        takeResponse (result, api.request ("POST", "/auth/logout", object ({}), manageStored));

        // A rejected token is no session on the service either.
        if (succeeded (result) || result.status == 401)
        {
            // The local session is forgotten on success or 401; any other failure leaves it stored
            // and the view signed in.
            const auto forgotten = api.forgetSession();
            result.message = forgotten.failed() ? forgotten.getErrorMessage() : juce::String ("Sesion cerrada.");
            result.entries = MainComponent::collect (juce::var());
        }

        result.signedIn = api.hasSession();
        return result;
    }
} // namespace

void MainComponent::login()
{
    // Field values and the entry state are copied before run, so the job works on fixed values
    // rather than on the editors.
    const auto identifier = identifierEditor.getText().trim();
    const auto secret = secretEditor.getText().trim();
    const auto challenge = challengeId;
    const bool hasEntries = ! entries.empty();
    const auto check = checkSignIn (codeMode, identifier, secret, challenge);

    switch (check.request)
    {
        case SignInRequest::none:
            setStatus (check.problem);
            break;
        case SignInRequest::password:
            run (juce::String::fromUTF8 ("Iniciando sesión..."), [identifier, secret, hasEntries] (ApiClient& api)
                 { return passwordSignIn (api, identifier, secret, hasEntries); });
            break;
        case SignInRequest::codeStart:
        case SignInRequest::codeVerify:
            run (juce::String::fromUTF8 (check.request == SignInRequest::codeStart ? "Solicitando código..." : "Verificando código..."),
                 [identifier, secret, challenge, hasEntries] (ApiClient& api)
                 { return codeSignIn (api, identifier, secret, challenge, hasEntries); });
            break;
    }
}

void MainComponent::switchSignInMode()
{
    // From code entry the button goes back to asking for a code ("Change
    // email"); otherwise it swaps password and code sign-in.
    if (codeMode && challengeId.isNotEmpty())
        challengeId.clear();
    else
        codeMode = ! codeMode;

    secretEditor.clear();
    updateVisibility();
}

void MainComponent::logout()
{
    run (juce::String::fromUTF8 ("Revocando sesión..."), [] (ApiClient& api)
         { return signOut (api); });
}
} // namespace kvl
