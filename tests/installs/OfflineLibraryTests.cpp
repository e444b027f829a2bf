/*
 * Tests the offline library cache and the account a session is named by. A library answer is
 * stored under a service address and an account, and it loads back only for that same pair.
 * Damaged, foreign or unreadable files load as nothing and leave a line in the captured log. Other
 * tests check that an ApiClient session keeps its normalized account across a restart, and that
 * the offline banner text is formatted in both languages.
 */
#include "platform/JsonText.h"
#include "service/ApiClient.h"
#include "service/OfflineLibrary.h"
#include "tests/installs/InstallsFixture.h"

namespace kvl::test
{
namespace
{
    using OfflineLibraryTest = InstallsTest;

    // The cache is keyed by this address as well as by the account, so a different address finds
    // no cache.
    const juce::String service = "https://127.0.0.1:48443/wp-json/kvl-center/v1";
    const juce::String demo = "demo@tavrin.test";
    const juce::String nina = "nina@tavrin.test";

    // Builds a minimal library answer in which every slug is owned at the same current version. It
    // also carries an email and a display name that the cache must not keep.
    juce::var libraryAnswer (const juce::String& email, std::initializer_list<const char*> slugs)
    {
        juce::Array<juce::var> products;

        for (const auto* slug : slugs)
            products.add (object ({ { "slug", slug }, { "owned", true }, { "current_version_macos", "3.0.18" } }));

        return object ({ { "email", email }, { "display_name", "Someone" }, { "products", products } });
    }

    // Months are zero-based in juce::Time, so 11 is the twelfth month; the final true selects
    // local time.
    const juce::Time savedAt (2026, 11, 14, 9, 12, 0, 0, true);

    TEST_F (OfflineLibraryTest, EachAccountGetsBackItsOwnLibraryAndNoOtherOne)
    {
        ASSERT_TRUE (storeLibraryCache (service, demo, libraryAnswer (demo, { "tavrin-velmira", "drumforge_pro" }), savedAt).wasOk());
        ASSERT_TRUE (storeLibraryCache (service, nina, libraryAnswer (nina, { "tavrin-solenne" }), savedAt).wasOk());

        const auto kept = loadLibraryCache (service, demo);
        ASSERT_TRUE (kept.has_value());
        EXPECT_EQ (kept->savedAt, savedAt);
        // Only the products array survives storage, and email and display_name are dropped; both
        // sides are compared as compact JSON text.
        EXPECT_EQ (platform::jsonText (kept->library, 0), platform::jsonText (object ({ { "products", libraryAnswer (demo, { "tavrin-velmira", "drumforge_pro" })["products"] } }), 0))
            << "the products as answered, and nothing else of the answer";

        EXPECT_EQ (loadLibraryCache (service, nina)->library["products"][0]["slug"].toString(), "tavrin-solenne");
        EXPECT_FALSE (loadLibraryCache (service, "someone@else.test").has_value());
        EXPECT_FALSE (loadLibraryCache ("https://other.test/api", demo).has_value());
        // An empty account never finds a stored cache.
        EXPECT_FALSE (loadLibraryCache (service, {}).has_value());

        // Another account's file under this account's name is still not this
        // account's library.
        ASSERT_TRUE (libraryCacheFile (service, nina).copyFileTo (libraryCacheFile (service, demo)));
        // The loader checks which account a file was stored for, so a copy placed under another
        // account's name is rejected and logged.
        EXPECT_FALSE (loadLibraryCache (service, demo).has_value());
        EXPECT_TRUE (log.text().contains ("ignored: kept for another account")) << log.text();

        // Storing refuses an empty account, and it refuses an answer whose products value is not
        // an array.
        EXPECT_TRUE (storeLibraryCache (service, {}, libraryAnswer (demo, { "tavrin-velmira" })).failed());
        EXPECT_TRUE (storeLibraryCache (service, demo, object ({ { "products", "none" } })).failed());
    }

    TEST_F (OfflineLibraryTest, ADamagedOrForeignCacheIsNotShown)
    {
        ASSERT_TRUE (storeLibraryCache (service, demo, libraryAnswer (demo, { "tavrin-velmira" }), savedAt).wasOk());
        const auto file = libraryCacheFile (service, demo);
        const auto good = file.loadFileAsString();

        // Each case breaks one part of a valid file: its length, formatVersion, a slug turned into
        // a form the loader rejects, the savedAt key, or the whole text.
        const std::pair<const char*, juce::String> cases[] {
            { "truncated", good.substring (0, good.length() - 20) },
            { "of another program version", good.replace ("\"formatVersion\": 1", "\"formatVersion\": 2") },
            { "with an invalid product list", good.replace ("\"slug\": \"tavrin-velmira\"", "\"slug\": \"Tavrin Velmira\"") },
            { "without a time", good.replace ("\"savedAt\": ", "\"saved\": ") },
            { "not JSON", "{{{{" },
        };

        for (const auto& [what, text] : cases)
        {
            SCOPED_TRACE (what);
            // Guards that each edit changed the text; otherwise the case would only test the good
            // file.
            ASSERT_NE (text, good);
            ASSERT_TRUE (file.replaceWithText (text));
            EXPECT_FALSE (loadLibraryCache (service, demo).has_value());
        }

        // Four raw bytes are written as data rather than text, so they reach the loader's encoding
        // check instead of its JSON parser.
        ASSERT_TRUE (file.replaceWithData ("\xc3\x28{}", 4));
        EXPECT_FALSE (loadLibraryCache (service, demo).has_value());
        EXPECT_TRUE (log.text().contains ("ignored: unreadable or not UTF-8 text"));
    }

    // The account of a session survives a restart of the program: the cache
    // of the right account can be found before the service answers.
    TEST_F (OfflineLibraryTest, TheSessionNamesItsAccountAfterARestart)
    {
        // A 64-character token, made of eight repeats of an eight-character piece.
        const auto token = juce::String::repeatedString ("89abcdef", 8);
        const auto expires = juce::Time::currentTimeMillis() / 1000 + 3600;

        ApiClient first (service);
        // The e-mail is given with a leading space and capitals, and the account comes back
        // trimmed and lower-cased.
        ASSERT_TRUE (first.acceptSession (object ({ { "token", token }, { "expires_at", expires }, { "email", " Demo@Tavrin.Test" } })).wasOk());
        EXPECT_EQ (first.sessionAccount(), demo);

        ApiClient restarted (service);
        // A second client on the same service restores the session the first one stored, standing
        // in for a restarted program.
        ASSERT_TRUE (restarted.restoreSession (ApiClient::SessionPolicy::ManageStored).wasOk());
        EXPECT_EQ (restarted.sessionAccount(), demo);

        ASSERT_TRUE (restarted.forgetSession().wasOk());
        EXPECT_TRUE (restarted.sessionAccount().isEmpty());

        // An e-mail wins over user_login and is lower-cased. A login alone becomes "user:" plus
        // its trimmed, lower-cased form. An answer with neither gives an empty account.
        const std::pair<juce::var, const char*> signInAnswers[] {
            { object ({ { "email", "A@B.C" }, { "user_login", "ab" } }), "a@b.c" },
            { object ({ { "user_login", " Nina " } }), "user:nina" },
            { object ({}), "" },
        };

        for (const auto& [signInAnswer, account] : signInAnswers)
            EXPECT_EQ (sessionAccountOf (signInAnswer), account);
    }

    TEST (OfflineLibraryText, SaysWhenTheLibraryWasKeptInBothLanguages)
    {
        // Each text gives the day, the abbreviated month, the year and 24-hour time. The second
        // case shows that a single-digit day is not padded and that hour 23 stays in 24-hour form.
        const std::tuple<juce::Time, const char*, const char*> cases[] {
            { savedAt, "Offline — library from 14 Dec 2026 09:12", "Sin conexión — biblioteca del 14 dic 2026 09:12" },
            { juce::Time (2027, 0, 4, 23, 5, 0, 0, true), "Offline — library from 4 Jan 2027 23:05", "Sin conexión — biblioteca del 4 ene 2027 23:05" },
        };

        for (const auto& [when, en, es] : cases)
        {
            EXPECT_EQ (offlineLibraryText (when, false), juce::String::fromUTF8 (en));
            EXPECT_EQ (offlineLibraryText (when, true), juce::String::fromUTF8 (es));
        }
    }
} // namespace
} // namespace kvl::test
