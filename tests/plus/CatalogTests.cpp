/*
 * Tests the two JSON readers: parseCatalog, which turns a catalogue document into Video records,
 * and parseAccess, which turns a media grant into an Access checked against a clock passed in by
 * the caller. The helpers build JSON text, parse it with juce::JSON and hand the resulting var to
 * the reader, so the cases differ only in their text. The catalogue cases fix the exact error
 * string for each limit and the order in which an entry's checks run. The grant cases fix which
 * values are accepted on each side of a boundary, and that a refused grant leaves the Access
 * emptied.
 */
#include "plus/MediaAccess.h"
#include "plus/VideoCatalog.h"

#include <gtest/gtest.h>

using kvl::plus::Access;
using kvl::plus::Video;

namespace
{
// Two distinct 24-character lowercase hex IDs, the form the catalogue accepts. The limit cases
// below show that uppercase, 23 characters and 25 characters are all refused.
const juce::String idA = "0123456789abcdef01234567";
const juce::String idB = "fedcba9876543210fedcba98";
// The 16-character pattern repeated 4 times gives 64 lowercase hex characters. Grants whose token
// differs from this in case or by one character in length are refused.
const juce::String token = juce::String::repeatedString ("0123456789abcdef", 4);
// A fixed clock for parseAccess, so the expiry checks never depend on the real time. The default
// grant expires 120 seconds after it.
constexpr juce::int64 now = 1800000000;

// Fails the running test, printing the text, when the JSON does not parse. This keeps a malformed
// fixture from being mistaken for the reader refusing it.
juce::var parsed (const juce::String& json)
{
    auto value = juce::JSON::parse (json);
    EXPECT_FALSE (value.isVoid()) << json;
    return value;
}

// extra is spliced in before the closing brace, so it must start with a comma to add members after
// the title.
juce::String videoJson (const juce::String& id, const juce::String& extra = {})
{
    return "{\"id\": \"" + id + "\", \"title\": \"Primeros pasos\"" + extra + "}";
}

// schema is inserted as raw JSON text, which lets a case put a string, a float or another number
// in place of the integer 1.
juce::String catalogueJson (const juce::StringArray& videos, const juce::String& schema = "1")
{
    return "{\"schema_version\": " + schema + ", \"videos\": [" + videos.joinIntoString (",") + "]}";
}

juce::Result parseCatalogue (const juce::String& json, std::vector<Video>& out)
{
    return kvl::plus::parseCatalog (parsed (json), out);
}

// Collapses a parse into one string, either "ok" or the error message, so each limit case needs
// only one comparison.
juce::String catalogueError (const juce::String& json)
{
    std::vector<Video> videos;
    const auto result = parseCatalogue (json, videos);
    return result.wasOk() ? "ok" : result.getErrorMessage();
}

// Entries with no members at all. Each one would fail the metadata check, which shows whether the
// count limit is applied before the entries are read.
juce::StringArray emptyEntries (int count)
{
    juce::StringArray entries;

    for (int i = 0; i < count; ++i)
        entries.add ("{}");

    return entries;
}

// Builds count valid entries with distinct IDs: 16 fixed hex characters followed by i in 8
// zero-padded hex digits. For example, i = 255 ends in 000000ff, giving 24 characters in all.
juce::String manyVideos (int count)
{
    juce::StringArray videos;

    for (int i = 0; i < count; ++i)
        videos.add (videoJson ("0123456789abcdef" + juce::String::toHexString (i).paddedLeft ('0', 8)));

    return catalogueJson (videos);
}
} // namespace

TEST (VideoCatalog, ReadsEveryFieldOfAnEntryInDocumentOrder)
{
    // The vector starts with one leftover element. Ending with exactly two entries shows that
    // parseCatalog replaces the contents rather than appending to them.
    std::vector<Video> videos { Video() };
    const auto json = catalogueJson ({ "{\"id\": \"" + idA + "\", \"title\": \"V\\u00eddeo\", \"description\": \"Paso a paso\", "
                                                             "\"preferred_codec\": \"h264\", \"categories\": [\"Velmira\", \"S\\u00edntesis\"], "
                                                             "\"duration_seconds\": 312.5, \"thumbnail_available\": true}",
                                       "{\"id\": \"" + idB + "\", \"title\": 2024, \"preferred_codec\": 5}" });

    ASSERT_TRUE (parseCatalogue (json, videos).wasOk());
    ASSERT_EQ (videos.size(), 2u);

    EXPECT_EQ (videos[0].id, idA);
    EXPECT_EQ (videos[0].title, juce::String::fromUTF8 ("V\xc3\xad"
                                                        "deo"));
    EXPECT_EQ (videos[0].description, "Paso a paso");
    EXPECT_EQ (videos[0].preferredCodec, "h264");
    EXPECT_EQ (videos[0].categories, juce::StringArray ("Velmira", juce::String::fromUTF8 ("S\xc3\xadntesis")));
    EXPECT_DOUBLE_EQ (videos[0].durationSeconds, 312.5);
    EXPECT_TRUE (videos[0].thumbnailAvailable);

    // Numbers read as their decimal text; missing members as empty or zero.
    EXPECT_EQ (videos[1].title, "2024");
    EXPECT_EQ (videos[1].preferredCodec, "5");
    EXPECT_TRUE (videos[1].description.isEmpty());
    EXPECT_TRUE (videos[1].categories.isEmpty());
    EXPECT_EQ (videos[1].durationSeconds, 0.0);
    EXPECT_FALSE (videos[1].thumbnailAvailable);
}

TEST (VideoCatalog, DocumentAndEntryLimits)
{
    // 200 characters, the first of which takes two bytes in UTF-8, so the title limit counts
    // characters rather than bytes; the case with one more character is refused.
    const auto title200 = juce::String::fromUTF8 ("\xc3\xa9") + juce::String::repeatedString ("t", 199);
    // Twelve quoted one-letter categories, joined with "," between the quotes. Twelve is the
    // limit, since adding a thirteenth, "m", is refused.
    const auto twelve = "\"" + juce::StringArray::fromTokens ("a b c d e f g h i j k l", false).joinIntoString ("\",\"") + "\"";
    const auto category80 = juce::String::repeatedString ("c", 80);

    struct Case
    {
        juce::String json, expected;
    };

    // Each case pairs a whole document with the exact result expected. Document-level problems
    // give the catalogue message: a schema that is not the integer 1, videos missing or not an
    // array, more than 500 entries, or a top level that is not an object. Problems inside an entry
    // give the more specific messages.
    const Case cases[] {
        { catalogueJson ({}), "ok" },
        { catalogueJson ({ videoJson (idA) }, "2"), "Invalid PLUS catalogue" },
        { catalogueJson ({ videoJson (idA) }, "\"1\""), "Invalid PLUS catalogue" },
        { catalogueJson ({ videoJson (idA) }, "1.0"), "Invalid PLUS catalogue" },
        { "{\"videos\": []}", "Invalid PLUS catalogue" },
        { "{\"schema_version\": 1, \"videos\": {}}", "Invalid PLUS catalogue" },
        { "[]", "Invalid PLUS catalogue" },
        { manyVideos (500), "ok" },
        { manyVideos (501), "Invalid PLUS catalogue" },
        // 501 entries are refused before any entry is looked at.
        { catalogueJson (emptyEntries (501)), "Invalid PLUS catalogue" },
        { catalogueJson (emptyEntries (1)), "Invalid video metadata" },
        { catalogueJson ({ videoJson ("0123456789ABCDEF01234567") }), "Invalid video metadata" },
        { catalogueJson ({ videoJson ("0123456789abcdef0123456") }), "Invalid video metadata" },
        { catalogueJson ({ videoJson ("0123456789abcdef012345678") }), "Invalid video metadata" },
        { catalogueJson ({ videoJson (idA), videoJson (idB), videoJson (idA) }), "Invalid video metadata" },
        { catalogueJson ({ "{\"id\": \"" + idA + "\"}" }), "Invalid video metadata" },
        { catalogueJson ({ "{\"id\": \"" + idA + "\", \"title\": \"" + title200 + "\"}" }), "ok" },
        { catalogueJson ({ "{\"id\": \"" + idA + "\", \"title\": \"" + title200 + "x\"}" }), "Invalid video metadata" },
        { catalogueJson ({ videoJson (idA, ", \"description\": \"" + juce::String::repeatedString ("d", 4000) + "\"") }), "ok" },
        { catalogueJson ({ videoJson (idA, ", \"description\": \"" + juce::String::repeatedString ("d", 4001) + "\"") }), "Invalid video metadata" },
        { catalogueJson ({ videoJson (idA, ", \"preferred_codec\": \"" + juce::String::repeatedString ("h", 32) + "\"") }), "ok" },
        { catalogueJson ({ videoJson (idA, ", \"preferred_codec\": \"" + juce::String::repeatedString ("h", 33) + "\"") }), "Invalid video metadata" },
        { catalogueJson ({ videoJson (idA, ", \"duration_seconds\": \"300\"") }), "ok" },
        { catalogueJson ({ videoJson (idA, ", \"duration_seconds\": 86400") }), "ok" },
        { catalogueJson ({ videoJson (idA, ", \"duration_seconds\": -1") }), "Invalid video duration" },
        { catalogueJson ({ videoJson (idA, ", \"duration_seconds\": 86400.5") }), "Invalid video duration" },
        { catalogueJson ({ videoJson (idA, ", \"categories\": [" + twelve + "]") }), "ok" },
        { catalogueJson ({ videoJson (idA, ", \"categories\": [" + twelve + ", \"m\"]") }), "Invalid video categories" },
        { catalogueJson ({ videoJson (idA, ", \"categories\": [\"" + category80 + "\"]") }), "ok" },
        { catalogueJson ({ videoJson (idA, ", \"categories\": [\"" + category80 + "c\"]") }), "Invalid category" },
        { catalogueJson ({ videoJson (idA, ", \"categories\": [7]") }), "Invalid category" },
        { catalogueJson ({ videoJson (idA, ", \"categories\": \"Velmira\"") }), "ok" },
        // The first failure decides, in the order the entry is checked.
        { catalogueJson ({ "{\"id\": \"x\", \"duration_seconds\": -1, \"categories\": [1]}" }), "Invalid video metadata" },
        { catalogueJson ({ videoJson (idA, ", \"duration_seconds\": -1, \"categories\": [1]") }), "Invalid video duration" },
        { catalogueJson ({ videoJson (idA, ", \"categories\": [1]"), videoJson ("bad") }), "Invalid category" },
    };

    // Only the first 300 characters of a failing document are printed, because some cases run to
    // thousands of characters.
    for (const auto& c : cases)
        EXPECT_EQ (catalogueError (c.json), c.expected) << c.json.substring (0, 300);
}

// Only a JSON true sets the flag. A string, a number or null leaves it false without making the
// parse fail.
TEST (VideoCatalog, ThumbnailFlagOnlyFromAJsonBoolean)
{
    for (const auto& [value, expected] : std::vector<std::pair<juce::String, bool>> { { "true", true }, { "false", false }, { "\"true\"", false }, { "1", false }, { "null", false } })
    {
        std::vector<Video> videos;
        ASSERT_TRUE (parseCatalogue (catalogueJson ({ videoJson (idA, ", \"thumbnail_available\": " + value) }), videos).wasOk());
        EXPECT_EQ (videos.front().thumbnailAvailable, expected) << value;
    }
}

namespace
{
// members is placed inside the object by dropping its closing brace, so a case names only what it
// changes. The default grant is valid at now: it expires 120 s later, with size 1000, video/mp4
// and h264.
juce::String grantJson (const juce::String& members)
{
    auto json = "{\"schema_version\": 1, \"media_token\": \"" + token + "\", \"expires_at\": " + juce::String (now + 120)
                + ", \"size\": 1000, \"content_type\": \"video/mp4\", \"codec\": \"h264\"}";

    // Later members override earlier ones of the same name.
    if (members.isNotEmpty())
        json = json.dropLastCharacters (1) + ", " + members + "}";

    return json;
}
} // namespace

TEST (MediaAccess, ReadsAGrant)
{
    Access grant;
    ASSERT_TRUE (kvl::plus::parseAccess (parsed (grantJson ({})), grant, now).wasOk());
    EXPECT_EQ (grant.token, token);
    EXPECT_EQ (grant.contentType, "video/mp4");
    EXPECT_EQ (grant.codec, "h264");
    EXPECT_EQ (grant.size, 1000);
    EXPECT_EQ (grant.expiresAt, now + 120);
}

TEST (MediaAccess, LimitsOfAGrant)
{
    // Each pair holds the members that override the default grant and whether the result is
    // accepted. expires_at must lie in (now, now + 150] and size in [1, 1073741824], and both must
    // be JSON integers. schema_version must be the number 1, and the token, content type and codec
    // strings must match exactly, including case.
    const std::pair<juce::String, bool> cases[] {
        { "\"expires_at\": " + juce::String (now), false },
        { "\"expires_at\": " + juce::String (now + 1), true },
        { "\"expires_at\": " + juce::String (now + 150), true },
        { "\"expires_at\": " + juce::String (now + 151), false },
        { "\"expires_at\": " + juce::String (now - 10), false },
        { "\"expires_at\": \"" + juce::String (now + 100) + "\"", false },
        { "\"expires_at\": " + juce::String (now + 100) + ".0", false },
        { "\"size\": 0", false },
        { "\"size\": 1", true },
        { "\"size\": 1073741824", true },
        { "\"size\": 1073741825", false },
        { "\"size\": \"1000\"", false },
        { "\"schema_version\": 2", false },
        { "\"schema_version\": \"1\"", false },
        { "\"media_token\": \"" + token.toUpperCase() + "\"", false },
        { "\"media_token\": \"" + token.dropLastCharacters (1) + "\"", false },
        { "\"media_token\": \"" + token + "0\"", false },
        { "\"content_type\": \"image/jpeg\", \"codec\": \"jpeg\"", true },
        // Content type and codec are not compared with each other here.
        { "\"content_type\": \"image/jpeg\", \"codec\": \"hevc\"", true },
        { "\"content_type\": \"Video/mp4\"", false },
        { "\"content_type\": \"video/mp4; codecs=avc1\"", false },
        { "\"codec\": \"auto\"", true },
        { "\"codec\": \"hevc\"", true },
        { "\"codec\": \"H264\"", false },
        { "\"codec\": \"av1\"", false },
    };

    for (const auto& [members, accepted] : cases)
    {
        // The token is set beforehand so that a refusal is seen to clear a field that held a
        // value, not just to leave the defaults alone.
        Access grant;
        grant.token = "left over";
        const auto result = kvl::plus::parseAccess (parsed (grantJson (members)), grant, now);

        EXPECT_EQ (result.wasOk(), accepted) << members;

        if (! accepted)
        {
            EXPECT_EQ (result.getErrorMessage(), "Invalid media access");
            EXPECT_TRUE (grant.token.isEmpty() && grant.size == 0 && grant.expiresAt == 0) << members;
        }
    }

    Access grant;
    // A void var and a JSON array, neither of them an object, are refused as well.
    EXPECT_TRUE (kvl::plus::parseAccess (juce::var(), grant, now).failed());
    EXPECT_TRUE (kvl::plus::parseAccess (parsed ("[1, 2]"), grant, now).failed());
}
