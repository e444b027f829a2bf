/*
 * Checks the pure rules that decide, before any request is sent, which sign-in request the panel's
 * fields allow and where the keyboard goes after an answer. checkSignIn takes the mode, both field
 * texts and any pending challenge, and returns a request kind together with the problem text to
 * show when the kind is none. secretTakesFocus maps the mode, whether a challenge arrived, the
 * HTTP status and whether the identifier is filled to a single focus decision. Each case table
 * walks the boundaries: empty fields, the 190-character identifier limit and code lengths on
 * either side of eight.
 */
#include "ui/signin/SignInRules.h"

#include <gtest/gtest.h>

using kvl::SignInRequest;

namespace
{
// Built with fromUTF8 because the accented letters must compare equal to the rules' own strings.
const juce::String invalidEmail = juce::String::fromUTF8 ("Introduce un email válido.");
const juce::String invalidCode = juce::String::fromUTF8 ("Introduce las 8 cifras del código.");
const juce::String missingCredentials = juce::String::fromUTF8 ("Introduce tu email o usuario y contraseña.");
} // namespace

TEST (SignInRules, EachModeAsksForItsOwnFieldsBeforeAnythingIsSent)
{
    // 188 a's plus "@x" makes exactly the 190-character limit, which contains an at sign and so is
    // valid in both modes; tooLong is 191.
    const auto longest = juce::String::repeatedString ("a", 188) + "@x"; // 190 characters
    const auto tooLong = "a" + longest;

    const struct
    {
        bool codeMode;
        // The challenge decides the path in code mode: empty means a code request, and non-empty
        // means code entry, which ignores the identifier.
        juce::String identifier, secret, challenge;
        SignInRequest request;
        juce::String problem;
    } cases[] = {
        // Password sign-in: an e-mail or a user name, and any password.
        { false, "demo", "x", "", SignInRequest::password, "" },
        { false, "demo@tavrin.test", "demo-velmira", "", SignInRequest::password, "" },
        { false, longest, "x", "", SignInRequest::password, "" },
        { false, "", "x", "", SignInRequest::none, missingCredentials },
        { false, "demo", "", "", SignInRequest::none, missingCredentials },
        { false, tooLong, "x", "", SignInRequest::none, missingCredentials },
        // A stale challenge does not matter outside code mode.
        { false, "demo", "x", "c1", SignInRequest::password, "" },

        // Code request: only the e-mail counts, and it needs an at sign.
        { true, "demo@tavrin.test", "", "", SignInRequest::codeStart, "" },
        { true, "@", "", "", SignInRequest::codeStart, "" },
        { true, longest, "", "", SignInRequest::codeStart, "" },
        { true, "demo", "12345678", "", SignInRequest::none, invalidEmail },
        { true, "", "", "", SignInRequest::none, invalidEmail },
        { true, tooLong, "", "", SignInRequest::none, invalidEmail },

        // Code entry: exactly eight characters; the e-mail is no longer read.
        { true, "", "12345678", "c1", SignInRequest::codeVerify, "" },
        { true, "demo@tavrin.test", "1234567", "c1", SignInRequest::none, invalidCode },
        { true, "demo@tavrin.test", "123456789", "c1", SignInRequest::none, invalidCode },
        { true, "demo@tavrin.test", "", "c1", SignInRequest::none, invalidCode },
    };

    for (const auto& c : cases)
    {
        // Only the first 20 characters of the identifier go into the trace, so the 190- and
        // 191-character cases stay readable.
        SCOPED_TRACE ((c.codeMode ? "code [" : "password [") + c.identifier.substring (0, 20) + "] [" + c.secret + "] [" + c.challenge + "]");
        const auto check = kvl::checkSignIn (c.codeMode, c.identifier, c.secret, c.challenge);
        EXPECT_EQ (check.request, c.request);
        EXPECT_EQ (check.problem, c.problem);
    }
}

TEST (SignInRules, TheKeyboardGoesWhereTheUserTypesNext)
{
    const struct
    {
        const char* name;
        // challengeArrived and status describe the answer that was just applied; identifierFilled
        // is the panel's state after it.
        bool codeMode, challengeArrived;
        int status;
        bool identifierFilled, focus;
    } cases[] = {
        { "code sent", true, true, 200, true, true },
        { "code request refused", true, false, 400, true, false },
        { "wrong code, back to the e-mail", true, false, 401, true, false },
        { "password refused", false, false, 401, true, true },
        { "service without password sign-in", false, false, 404, true, false },
        { "service unreachable", false, false, 0, true, false },
        { "session ended with an empty panel", false, false, 401, false, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kvl::secretTakesFocus (c.codeMode, c.challengeArrived, c.status, c.identifierFilled), c.focus) << c.name;
}
