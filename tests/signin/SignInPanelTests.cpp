/*
 * Drives the sign-in panel of a preview MainComponent through its three modes: password, code
 * request and code entry. No service is reachable. The fixture finds the identifier, secret and
 * submit controls by component ID, and receiveChallenge applies a 200 answer that carries a
 * challenge, so tests reach code entry without any network. expectMode checks everything one mode
 * shows in a single call. The tests cover mode switching in both languages, the length and
 * character filters on each field, the status text before and after a press, and how Return
 * interacts with a job that is already running.
 */
#include "SignInTestSupport.h"
#include "tests/ui/ViewFixture.h"

using kvl::test::pumpFor;
using kvl::test::pumpUntil;
using kvl::test::utf8;
using Result = kvl::MainComponent::Result;

namespace
{
// The mask character the secret field uses in password mode; a PanelMode mask of 0 means the field
// shows what is typed.
constexpr juce::juce_wchar bullet = 0x2022;

/** A preview view (no start-up job, no timer) whose service address sends
    nothing: valid sign-ins fail at once with the client's HTTPS text. */
class SignInPanel : public kvl::test::PreviewViewTest
{
protected:
    juce::TextEditor& identifier() { return find<juce::TextEditor> ("identifierEditor"); }
    juce::TextEditor& secret() { return find<juce::TextEditor> ("secretEditor"); }
    juce::Button& submit() { return find<juce::Button> ("submitButton"); }

    /** The state a code start answer leaves: a pending challenge. */
    void receiveChallenge()
    {
        // Only status and json are set, so apply sees a successful code start that names challenge
        // c1; the assert stops the test if the view did not take it as pending.
        Result r;
        r.status = 200;
        r.json = kvl::test::json (R"({"challenge_id": "c1", "email": "demo@tavrin.test"})");
        apply (r);
        ASSERT_EQ (view->pendingChallenge(), "c1");
    }
};

/** What the panel shows in one of its modes. */
struct PanelMode
{
    const char* name;
    bool identifierShown, secretShown;
    const char* submit;
    const char* mode;
    const char* placeholder;
    // Compared against getPasswordCharacter, which is 0 when the editor does not mask its text.
    juce::juce_wchar mask;
};

// Looks the controls up on the view passed in rather than through the fixture, so it also works on
// a view rebuilt inside a loop.
void expectMode (kvl::MainComponent& view, const PanelMode& m)
{
    SCOPED_TRACE (m.name);
    auto& identifier = kvl::test::child<juce::TextEditor> (view, "identifierEditor");
    auto& secret = kvl::test::child<juce::TextEditor> (view, "secretEditor");
    EXPECT_EQ (identifier.isVisible(), m.identifierShown);
    EXPECT_EQ (secret.isVisible(), m.secretShown);
    EXPECT_EQ (kvl::test::child<juce::Button> (view, "submitButton").getButtonText(), utf8 (m.submit));
    EXPECT_EQ (kvl::test::child<juce::Button> (view, "modeButton").getButtonText(), utf8 (m.mode));
    // The secret field's placeholder changes with the mode, while the identifier placeholder
    // depends only on the language and is checked separately.
    EXPECT_EQ (secret.getTextToShowWhenEmpty(), utf8 (m.placeholder));
    EXPECT_EQ (secret.getPasswordCharacter(), m.mask);
    // Every mode is reached by a switch or an applied answer, and each of these must leave the
    // secret field empty.
    EXPECT_TRUE (secret.isEmpty());
}
} // namespace

TEST_F (SignInPanel, ModeButtonWalksPasswordCodeRequestAndCodeEntryInBothLanguages)
{
    const struct
    {
        const char* lang;
        const char* identifierPlaceholder;
        PanelMode password, request, entry;
    } cases[] = {
        { "es_ES.UTF-8",
          "Email o usuario TAVRIN",
          { "password", true, true, "INICIAR SESIÓN", "Acceso por código", "Contraseña TAVRIN", bullet },
          { "code request", true, false, "ENVIAR CÓDIGO", "Usar contraseña", "Código de 8 cifras", 0 },
          { "code entry", false, true, "VERIFICAR Y ACCEDER", "Cambiar email", "Código de 8 cifras", 0 } },
        { "en_US.UTF-8",
          "TAVRIN email or username",
          { "password", true, true, "SIGN IN", "Use email code", "TAVRIN password", bullet },
          { "code request", true, false, "SEND CODE", "Use password", "8-digit code", 0 },
          { "code entry", false, true, "VERIFY AND SIGN IN", "Change email", "8-digit code", 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lang);
        // The previous view is destroyed before the new language is set, so the new view is built
        // under the language of this case only.
        view.reset();
        kvl::test::ViewSurroundings language (c.lang);
        // The view is built after ViewSurroundings, so it reads this case's language when it is
        // constructed.
        view = std::make_unique<kvl::MainComponent> (false);

        expectMode (*view, c.password);
        EXPECT_EQ (identifier().getTextToShowWhenEmpty(), c.identifierPlaceholder);

        // Each switch drops whatever the secret field held.
        kvl::test::type (secret(), "secreto");
        // Typing "secreto" first lets expectMode's isEmpty check show that the switch to code
        // request cleared the field.
        click ("modeButton");
        expectMode (*view, c.request);

        // A 200 answer with a challenge moves the panel from code request to code entry; the
        // identifier field is hidden there.
        receiveChallenge();
        expectMode (*view, c.entry);

        // "Change email" keeps code mode and asks for the e-mail again.
        kvl::test::type (identifier(), "demo@tavrin.test");
        kvl::test::type (secret(), "1234");
        click ("modeButton");
        expectMode (*view, c.request);
        // Going back to code request drops the challenge, so the next submit asks for a new code
        // instead of verifying the old one.
        EXPECT_TRUE (view->pendingChallenge().isEmpty());
        EXPECT_EQ (identifier().getText(), "demo@tavrin.test");

        // From code request the mode button leads back to password mode, which closes the walk.
        click ("modeButton");
        expectMode (*view, c.password);
        // The view is destroyed while this iteration's ViewSurroundings still exists, so it never
        // outlives the language it was built with.
        view.reset();
    }
}

TEST_F (SignInPanel, FieldsLimitAndFilterWhatIsTypedOrPasted)
{
    kvl::test::type (identifier(), juce::String::repeatedString ("x", 200) + "@tavrin.test");
    // 200 x's plus "@tavrin.test" is 212 characters; the editor keeps only the first 190.
    EXPECT_EQ (identifier().getText().length(), 190);

    // Passwords take any characters, up to 256.
    const auto password = utf8 ("  ñ€ \"'\\<>;ß ") + juce::String::repeatedString ("p", 300);
    kvl::test::type (secret(), password);
    // The leading spaces and symbols count toward the limit, so the 256 characters kept are the
    // mixed prefix followed by p's.
    EXPECT_EQ (secret().getText(), password.substring (0, 256));

    // Codes take digits only, up to eight, and show them.
    click ("modeButton");
    receiveChallenge();
    // Only the digits 1 to 9 pass the filter, and the eight-digit cap keeps "12345678" and drops
    // the final 9.
    kvl::test::type (secret(), "12ab 34-56\n789");
    EXPECT_EQ (secret().getText(), "12345678");
    EXPECT_EQ (secret().getPasswordCharacter(), 0);

    // Back in password mode the field takes letters again and masks them.
    click ("modeButton");
    click ("modeButton");
    kvl::test::type (secret(), "clave secreta");
    EXPECT_EQ (secret().getText(), "clave secreta");
    EXPECT_EQ (secret().getPasswordCharacter(), bullet);
}

TEST_F (SignInPanel, InvalidFieldsShowTheirTextWithoutAJobAndValidOnesStartTheModesJob)
{
    // The status every valid press ends with, because the preview's service address is refused
    // before anything is sent.
    const auto noService = "La API requiere HTTPS y una ruta valida.";
    const struct
    {
        const char* mode; // "password", "request" or "entry"
        const char* identifier;
        const char* secret;
        const char* status; // right after the press
        bool started;
    } cases[] = {
        { "password", "demo", "", "Introduce tu email o usuario y contraseña.", false },
        { "password", "   ", "demo-velmira", "Introduce tu email o usuario y contraseña.", false },
        { "password", "demo", "   ", "Introduce tu email o usuario y contraseña.", false },
        { "password", " demo ", " demo-velmira ", "Iniciando sesión...", true },
        { "request", "demo", "", "Introduce un email válido.", false },
        { "request", " demo@tavrin.test ", "", "Solicitando código...", true },
        { "entry", "", "1234567", "Introduce las 8 cifras del código.", false },
        { "entry", "", "12345678", "Verificando código...", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.mode) + " [" + c.identifier + "] [" + c.secret + "]");
        view.reset();
        // A fresh view per case, so a mode or challenge left by the previous case cannot change
        // this one.
        view = std::make_unique<kvl::MainComponent> (false);

        // Request mode is one click from password mode; entry mode also needs an applied
        // challenge.
        if (juce::String (c.mode) != "password")
            click ("modeButton");

        if (juce::String (c.mode) == "entry")
            receiveChallenge();

        kvl::test::type (identifier(), c.identifier);
        kvl::test::type (secret(), c.secret);
        kvl::test::press (submit());

        // Read straight after the press: invalid input shows its problem at once, and valid input
        // shows the job's working text.
        EXPECT_EQ (view->statusText(), utf8 (c.status));
        EXPECT_EQ (view->isBusy(), c.started);
        // Also waits out jobs that never started, where the loop ends at once, so every case
        // leaves the view idle.
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! view->isBusy(); }));

        if (c.started)
        {
            // Shows that a started job really ran to the end and replaced its working text with
            // the client's error.
            EXPECT_EQ (view->statusText(), noService);
        }
    }
}

TEST_F (SignInPanel, ReturnInEitherFieldSignsInUnlessAJobIsRunning)
{
    // The editor hands Return on through a message; a job that starts before
    // it arrives must not have its status line replaced by the panel's check.
    for (auto* editor : { &identifier(), &secret() })
    {
        // An empty secret makes the panel's own check fail, so any status other than the job's
        // would be that check's text.
        kvl::test::type (identifier(), "demo");
        kvl::test::type (secret(), "");
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

        juce::WaitableEvent release;
        // The job is started after Return is pressed but before the editor's message is delivered,
        // which is the order the test needs.
        view->run ("Trabajando...", [&] (kvl::ApiClient&)
                   {
            // Holds the job on its worker so the view stays busy while the Return message is
            // delivered; the 5-second limit ends it even if the signal never comes.
            release.wait (5000);
            return Result(); });
        // Pumping delivers the pending Return; the status must still be the running job's text.
        pumpFor (50);
        EXPECT_EQ (view->statusText(), "Trabajando...") << editor->getComponentID();

        // Lets the held job finish, so the view is idle before the next editor is tried.
        release.signal();
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! view->isBusy(); }));
    }

    for (auto* editor : { &identifier(), &secret() })
    {
        kvl::test::type (identifier(), "demo");
        kvl::test::type (secret(), "demo-velmira");
        // Valid fields make Return start a sign-in job that fails with the HTTPS text, the same as
        // pressing submit.
        kvl::test::pressReturn (*editor);
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! view->isBusy(); }));
        EXPECT_EQ (view->statusText(), "La API requiere HTTPS y una ruta valida.") << editor->getComponentID();

        kvl::test::type (secret(), "");
        // With no job running, an empty secret shows the panel's check at once; the expectation
        // runs without pumping.
        kvl::test::pressReturn (*editor);
        EXPECT_EQ (view->statusText(), utf8 ("Introduce tu email o usuario y contraseña.")) << editor->getComponentID();
    }
}
