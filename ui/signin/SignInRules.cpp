/*
 * Decides from the mode and fields alone which sign-in request to send, and when the secret field
 * takes focus.
 */
#include "ui/signin/SignInRules.h"

namespace kvl
{
SignInCheck checkSignIn (bool codeMode, const juce::String& identifier, const juce::String& secret, const juce::String& challenge)
{
    if (codeMode && challenge.isEmpty())
    {
        if (! identifier.containsChar ('@') || identifier.length() > longestIdentifier)
            return { SignInRequest::none, juce::String::fromUTF8 ("Introduce un email válido.") };

        return { SignInRequest::codeStart, {} };
    }

    if (codeMode)
    {
        // Only the length is checked; the characters themselves are not.
        if (secret.length() != signInCodeLength)
            return { SignInRequest::none, juce::String::fromUTF8 ("Introduce las 8 cifras del código.") };

        return { SignInRequest::codeVerify, {} };
    }

    // A password-mode identifier needs no '@', so a username is accepted here.
    if (identifier.isEmpty() || identifier.length() > longestIdentifier || secret.isEmpty())
        return { SignInRequest::none, juce::String::fromUTF8 ("Introduce tu email o usuario y contraseña.") };

    return { SignInRequest::password, {} };
}

bool secretTakesFocus (bool codeMode, bool challengeArrived, int status, bool identifierFilled)
{
    // In code mode the status is ignored; only a newly arrived challenge moves focus.
    if (codeMode)
        return challengeArrived;

    return status == 401 && identifierFilled;
}
} // namespace kvl
