#pragma once

#include <juce_core/juce_core.h>

namespace kvl
{
/** Limits of the sign-in fields; the editors enforce them while typing. */
inline constexpr int longestIdentifier = 190;
inline constexpr int longestPassword = 256;
inline constexpr int signInCodeLength = 8;

/** The request a press of the sign-in button leads to. */
enum class SignInRequest
{
    none, // the fields are not acceptable; nothing is sent
    password, // POST "/auth/login"
    codeStart, // POST "/auth/start"
    codeVerify // POST "/auth/verify"
};

struct SignInCheck
{
    SignInRequest request = SignInRequest::none;
    juce::String problem; // status line text when request is none
};

/** Decides, from the panel's mode and its trimmed fields, which request to
    make or which problem to show. A pending challenge means the code
    has been sent and the secret is that code. */
SignInCheck checkSignIn (bool codeMode, const juce::String& identifier, const juce::String& secret, const juce::String& challenge);

/** Whether the secret field takes the keyboard once a result leaves the
    panel signed out: the code field right after a code was sent
    (challengeArrived), and the password field after a password was refused
    (a 401 in password mode) while the identifier is still filled in, so
    that the user types on at once. */
bool secretTakesFocus (bool codeMode, bool challengeArrived, int status, bool identifierFilled);
} // namespace kvl
