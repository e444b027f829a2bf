/*
 * Tests how the interface language is chosen. A locale code is mapped to a numeric language id and
 * then to a UiLanguage, and the code itself is read from the locale environment variables in
 * precedence order. The view reads the language once at construction and rewrites its texts and
 * status line when the language box changes. Only Spanish has texts of its own in these checks;
 * the other languages show English.
 */
#include "ViewFixture.h"
#include "ui/UiLanguage.h"

using kvl::test::ScopedEnvironment;
using kvl::test::utf8;

TEST (UiLanguage, SystemCodeChoosesTheLanguageByPrefix)
{
    // Matching goes by a two-letter prefix, ignoring case ("ES-mx" gives 1), whatever follows it.
    // Anything unmatched falls back to 2, including an empty code, "C", "POSIX", a lone "e" and
    // "ca_ES".
    const std::pair<const char*, int> cases[] = {
        { "es", 1 },
        { "es_ES.UTF-8", 1 },
        { "ES-mx", 1 },
        { "en_US.UTF-8", 2 },
        { "de_AT", 3 },
        { "fr_CA.UTF-8", 4 },
        { "it_IT", 5 },
        { "pt_BR.UTF-8", 6 },
        { "pt-BR", 6 },
        { "", 2 },
        { "C", 2 },
        { "POSIX", 2 },
        { "ca_ES", 2 },
        { "e", 2 },
    };

    // The code is streamed on failure so the failing case is named.
    for (const auto& [code, id] : cases)

    {
        EXPECT_EQ (kvl::languageIdForCode (code), id) << code;
    }

    // Ids outside the known range, such as 0 and 7, map to English.
    EXPECT_EQ (kvl::uiLanguageForId (6), kvl::UiLanguage::Portuguese);
    EXPECT_EQ (kvl::uiLanguageForId (1), kvl::UiLanguage::Spanish);
    EXPECT_EQ (kvl::uiLanguageForId (0), kvl::UiLanguage::English);
    EXPECT_EQ (kvl::uiLanguageForId (7), kvl::UiLanguage::English);
}

TEST (UiLanguage, SystemCodeComesFromTheLocaleVariablesInPrecedence)
{
    // ScopedEnvironment sets a variable, or unsets it when given nullptr, for its scope and
    // restores it afterwards. LANG stays set for all four blocks.
    ScopedEnvironment lang ("LANG", "de_DE.UTF-8");
    {
        ScopedEnvironment all ("LC_ALL", "fr_FR.UTF-8"), messages ("LC_MESSAGES", "it_IT.UTF-8");
        // LC_ALL wins over both LC_MESSAGES and LANG.
        EXPECT_EQ (kvl::systemLanguageCode(), "fr_FR.UTF-8");
    }
    {
        // An empty LC_ALL counts as unset, so LC_MESSAGES is used.
        ScopedEnvironment all ("LC_ALL", ""), messages ("LC_MESSAGES", "it_IT.UTF-8");
        EXPECT_EQ (kvl::systemLanguageCode(), "it_IT.UTF-8");
    }
    {
        ScopedEnvironment all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr);
        // With both unset, LANG is the last source.
        EXPECT_EQ (kvl::systemLanguageCode(), "de_DE.UTF-8");
    }
    {
        ScopedEnvironment all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr), none ("LANG", nullptr);
        // With nothing set the code is empty, which languageIdForCode maps to 2.
        EXPECT_EQ (kvl::systemLanguageCode(), "");
    }
}

TEST (UiLanguage, ViewFollowsTheSystemLanguageAtEveryStart)
{
    const struct
    {
        const char* lang;
        int id;
        const char* item;
        const char* libraryTab;
        const char* submit;
    } cases[] = {
        { "pt_BR.UTF-8", 6, "Português", "My library", "SIGN IN" },
        { "es_ES.UTF-8", 1, "Español", "Mi biblioteca", "INICIAR SESIÓN" },
        { "de_DE.UTF-8", 3, "Deutsch", "My library", "SIGN IN" },
        { "C.UTF-8", 2, "English", "My library", "SIGN IN" },
    };

    // Each case builds fresh surroundings with its own LANG and a new view, so this checks the
    // choice made at construction.
    for (const auto& c : cases)
    {
        kvl::test::ViewSurroundings surroundings (c.lang);
        kvl::MainComponent view (false);

        EXPECT_EQ (view.getLanguageId(), c.id) << c.lang;
        // isSpanish is true only for id 1; German and Portuguese keep their own ids but show the
        // English texts.
        EXPECT_EQ (view.isSpanish(), c.id == 1) << c.lang;
        EXPECT_EQ (kvl::test::child<juce::ComboBox> (view, "languageBox").getText(), utf8 (c.item));
        EXPECT_EQ (kvl::test::child<juce::Button> (view, "libraryTab").getButtonText(), utf8 (c.libraryTab));
        EXPECT_EQ (kvl::test::child<juce::Button> (view, "submitButton").getButtonText(), utf8 (c.submit));
        // The two club tab names are the same in every language.
        EXPECT_EQ (kvl::test::child<juce::Button> (view, "plusTab").getButtonText(), "Club PLUS");
        EXPECT_EQ (kvl::test::child<juce::Button> (view, "clubTab").getButtonText(), "Tavrin Club");
    }
}

TEST (UiLanguage, ChangingTheLanguageRewritesTextsAndTheStatusLine)
{
    kvl::test::ViewSurroundings surroundings ("es_ES.UTF-8");
    kvl::MainComponent view (false);
    auto& box = kvl::test::child<juce::ComboBox> (view, "languageBox");

    // Switching back to Spanish later gives a different line, because a change of language
    // rewrites the line with the signed-out session text.
    EXPECT_EQ (view.statusText(), utf8 ("Sin sesión"));

    // sendNotificationSync runs the box's change handler before setSelectedId returns, so the
    // checks can follow at once.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (view.statusText(), "Sign in to manage your products.");
    EXPECT_EQ (kvl::test::child<juce::Button> (view, "freeTab").getButtonText(), "Free and demos");
    EXPECT_EQ (kvl::test::child<juce::Button> (view, "logoutButton").getButtonText(), "Sign out");
    EXPECT_EQ (kvl::test::child<juce::TextEditor> (view, "identifierEditor").getTextToShowWhenEmpty(), "TAVRIN email or username");

    // Cards follow too: a German interface shows the English texts.
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FALSE (view.isSpanish());
    auto& rows = kvl::test::child<juce::Component> (view, "rowsContent");
    ASSERT_GT (rows.getNumChildComponents(), 0);
    // The first card's button text shows that cards are rebuilt on a language change too.
    EXPECT_EQ (kvl::test::child<juce::Button> (*rows.getChildComponent (0), "view").getButtonText(), "VIEW PRODUCT");

    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (view.statusText(), utf8 ("Inicia sesión para gestionar tus productos."));
    EXPECT_EQ (kvl::test::child<juce::Button> (*rows.getChildComponent (0), "view").getButtonText(), "VER PRODUCTO");
    EXPECT_EQ (kvl::test::child<juce::Button> (view, "downloadsButton").getButtonText(), "ABRIR DESCARGAS");
}
