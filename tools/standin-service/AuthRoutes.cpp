#include "HttpAnswers.h"
#include "PasswordHash.h"
#include "Routes.h"

namespace kvl::standin
{
namespace
{
    // These limits apply before any lookup or hashing. An identifier of 191 characters or a
    // password of 1025 is answered with 400. startCode reuses longestIdentifier for the email.
    constexpr int longestIdentifier = 190;
    constexpr int longestPassword = 1024;

    /** The sign-in answer: the session the program stores, plus who signed in. */
    void answerSession (httplib::Response& response, ServiceContext& context, const Account& account, const RequestScope& scope)
    {
        // The deliberately broken answer of a test account: a token that
        // is no session, so the program has to refuse it and revoke.
        const auto session = account.validSessionAnswer ? context.sessions.issue (account.email, scope.now)
                                                        : IssuedSession { "sesion-no-valida", scope.now + 3600 };

        answerJson (response, 200, object ({ { "token", juce::String (session.token) }, { "expires_at", session.expiresAt }, { "email", juce::String (account.email) }, { "user_login", juce::String (account.username) }, { "display_name", juce::String (account.displayName) } }));
    }

    void login (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        const auto body = jsonObjectBody (request, response);

        if (! body)
            return;

        const auto identifier = stringMember (*body, "identifier");
        // The password is kept as a raw var, not read through stringMember, so the check below can
        // refuse a password that is not a JSON string.
        const auto password = (*body)["password"];

        if (identifier.isEmpty() || identifier.length() > longestIdentifier || ! password.isString()
            || password.toString().isEmpty() || password.toString().length() > longestPassword)
        {
            answerError (response, 400, "invalid_request", "Indica tu email o usuario y tu contraseña.");
            return;
        }

        const auto* account = routes.context.fixtures.findAccount (identifier);

        // A known account without password sign-in gets the same 404 as a route that does not
        // exist, not a credentials error.
        if (account != nullptr && ! account->passwordSignIn)
        {
            answerError (response, 404, "rest_no_route", "No se ha encontrado ninguna ruta que coincida con la URL y el método de la solicitud.");
            return;
        }

        // An unknown identifier costs the same hashing as a wrong
        // password, so the answer time does not tell which accounts exist.
        static const auto unknownAccountHash = hashPassword ("no account has this password");
        const auto matches = passwordMatches (password.toString().toStdString(),
                                              account != nullptr ? account->passwordHash : unknownAccountHash);

        // Both failures share one 401 and message, so the answer does not tell an unknown
        // identifier from a wrong password.
        if (account == nullptr || ! matches)
        {
            answerError (response, 401, "invalid_credentials", "Email, usuario o contraseña incorrectos.");
            return;
        }

        answerSession (response, routes.context, *account, scope);
    }

    void startCode (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        const auto body = jsonObjectBody (request, response);

        if (! body)
            return;

        // The email is lowercased before the lookup and before the challenge starts. If there is
        // no '@' (index -1) or it is the first character (index 0), the email is refused.
        const auto email = stringMember (*body, "email").toLowerCase();

        if (email.indexOfChar ('@') <= 0 || email.length() > longestIdentifier)
        {
            answerError (response, 400, "invalid_email", "Introduce un email válido.");
            return;
        }

        const auto* account = routes.context.fixtures.findAccountByEmail (email.toStdString());
        // A challenge is started even when no account has this email, with an empty account email.
        // An unknown address is therefore answered like a known one. An empty optional means the
        // store refused the start, and that is answered as 429.
        const auto challenge = routes.context.challenges.start (email.toStdString(), account != nullptr ? account->email : std::string(), scope.now);

        if (! challenge)
        {
            answerError (response, 429, "too_many_requests", "Demasiadas solicitudes de código. Inténtalo más tarde.");
            return;
        }

        answerJson (response, 200, object ({ { "challenge_id", juce::String (*challenge) }, { "email", email } }));
    }

    void verifyCode (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        const auto body = jsonObjectBody (request, response);

        if (! body)
            return;

        const auto challengeId = stringMember (*body, "challenge_id");
        const auto code = stringMember (*body, "code");

        // Only exactly eight digits pass. For example, "1234567" (seven digits) or "1234567a" is a
        // 400 before the challenge store is consulted.
        if (challengeId.isEmpty() || code.length() != 8 || ! code.containsOnly ("0123456789"))
        {
            answerError (response, 400, "invalid_request", "Introduce las 8 cifras del código.");
            return;
        }

        using Verdict = CodeChallenges::Verdict;
        const auto verification = routes.context.challenges.verify (challengeId.toStdString(), code.toStdString(), scope.now);
        // The account is looked up for every verdict but used only on accepted. An accepted code
        // whose email finds no account is still refused with 401.
        const auto* account = routes.context.fixtures.findAccountByEmail (verification.accountEmail);

        switch (verification.verdict)
        {
            case Verdict::accepted:
                if (account != nullptr)
                    return answerSession (response, routes.context, *account, scope);

                return answerError (response, 401, "invalid_code", "La cuenta de este código ya no existe.");

            case Verdict::wrongCode:
                return answerError (response, 401, "invalid_code", "Código incorrecto. Solicita un código nuevo.");

            case Verdict::expired:
                return answerError (response, 401, "expired_code", "El código ha caducado. Solicita un código nuevo.");

            case Verdict::unknownChallenge:
                return answerError (response, 401, "invalid_challenge", "Esta solicitud de código no es válida o ya se ha usado.");
        }
    }

    void logout (Routes& routes, const httplib::Request& request, httplib::Response& response, const RequestScope& scope)
    {
        // The program sends an empty object, or no body at all after a
        // sign-in answer it could not keep; anything else is a client fault.
        const auto body = jsonObjectBody (request, response, true);

        if (! body)
            return;

        // After the body check, any property at all, for example {"all":true}, is refused with 400
        // before the token is looked at.
        if (body->getDynamicObject()->getProperties().size() > 0)
            return answerError (response, 400, "invalid_body", "El cierre de sesión no lleva datos.");

        // A false from revoke is answered as 401, so signing out with a token the store does not
        // accept is reported rather than treated as done.
        if (! routes.context.sessions.revoke (bearerToken (request), scope.now))
        {
            answerError (response, 401, "invalid_token", "Tu sesión no es válida o ha caducado. Vuelve a iniciar sesión.");
            return;
        }

        answerJson (response, 200, object ({ { "revoked", true }, { "message", utf8 ("Sesión cerrada.") } }));
    }
} // namespace

void addAuthRoutes (Routes& routes)
{
    // Each handler reaches the service state through routes.context and the request time through
    // scope.now.
    routes.apiPost ("/auth/login", login);
    routes.apiPost ("/auth/start", startCode);
    routes.apiPost ("/auth/verify", verifyCode);
    routes.apiPost ("/auth/logout", logout);
}
} // namespace kvl::standin
