/*
 * Tests the readers of untrusted input. textFromUtf8 accepts only well-formed UTF-8 without NUL
 * and empties its output otherwise. environmentText reads as empty for a value that is not UTF-8
 * or a variable that is unset. parseUntrustedJson accepts only strict JSON with an object or array
 * at the top, keeps every 64-bit integer, lets the last duplicate key win and returns void on any
 * error or on nesting past its limit. int64FromJson converts a var only when the value fits a
 * 64-bit integer.
 */
#include "platform/UntrustedJson.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace
{
using kvl::platform::int64FromJson;
using kvl::platform::parseUntrustedJson;
using kvl::platform::textFromUtf8;

// Gives depth opening brackets then as many closing ones, so nested (3) is [[[]]].
std::string nested (int depth)
{
    return std::string (static_cast<size_t> (depth), '[') + std::string (static_cast<size_t> (depth), ']');
}

// The text is built from the exact bytes given, so cases can hold raw or malformed UTF-8; the
// default limit of 8 matches the nesting cases below.
juce::var parse (const std::string& text, int maxDepth = 8)
{
    return parseUntrustedJson (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())), maxDepth);
}

TEST (UntrustedText, OnlyWellFormedUtf8BecomesText)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool accepted;
    };

    const Case cases[] = {
        { "empty", "", true },
        { "ASCII", "plain", true },
        { "two, three and four bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", true },
        { "last scalar value", "\xf4\x8f\xbf\xbf", true },
        { "last before the surrogates", "\xed\x9f\xbf", true },
        { "NUL", std::string ("a\0b", 3), false },
        { "lone continuation byte", "\x80", false },
        { "continuation byte after text", "abc\x80", false },
        { "byte never used", "\xff\xfe", false },
        { "truncated two-byte form", "\xc3", false },
        { "truncated three-byte form", "x\xe2\x82", false },
        { "truncated four-byte form", "\xf0\x9f\x8e", false },
        { "lead byte followed by ASCII", "\xc3(", false },
        { "overlong slash", "\xc0\xaf", false },
        { "overlong NUL", "\xc0\x80", false },
        { "overlong three-byte form", "\xe0\x80\xaf", false },
        { "overlong four-byte form", "\xf0\x80\x80\xaf", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", false },
        { "five-byte form", "\xf8\x88\x80\x80\x80", false },
    };

    for (const auto& c : cases)
    {
        // Seeding the output shows that a refused input clears it rather than leaving the old
        // value.
        juce::String text = "unchanged";
        EXPECT_EQ (textFromUtf8 (c.bytes.data(), c.bytes.size(), text), c.accepted) << c.name;

        if (c.accepted)
            EXPECT_EQ (text, juce::String::fromUTF8 (c.bytes.data(), static_cast<int> (c.bytes.size()))) << c.name;
        else
            EXPECT_TRUE (text.isEmpty()) << c.name;
    }
}

TEST (UntrustedText, EnvironmentValuesThatAreNotUtf8ReadAsEmpty)
{
    {
        kvl::test::ScopedEnvironment set ("KVL_TEST_TEXT", "caf\xc3\xa9");
        EXPECT_EQ (kvl::platform::environmentText ("KVL_TEST_TEXT"), juce::String::fromUTF8 ("caf\xc3\xa9"));
    }
    {
        kvl::test::ScopedEnvironment set ("KVL_TEST_TEXT", "\x80/root");
        EXPECT_EQ (kvl::platform::environmentText ("KVL_TEST_TEXT"), "");
    }

    kvl::test::ScopedEnvironment unset ("KVL_TEST_TEXT", nullptr);
    // An unset variable also reads as empty.
    EXPECT_EQ (kvl::platform::environmentText ("KVL_TEST_TEXT"), "");
}

TEST (UntrustedJson, AcceptsExactlyTheJsonGrammar)
{
    // These cover whitespace around the value, every JSON escape, a surrogate pair and raw
    // multi-byte UTF-8.
    const char* accepted[] = {
        "{}",
        "[]",
        " \t\r\n[ 1 , -0 , 0.5 , -1.5e-3 , 2E+10 , 1e300 , true , false , null ] \n",
        R"({"a": {"b": [1, 2, {"c": []}]}, "text": "\" \\ \/ \b \f \n \r \t \u00e9 \ud83c\udfb9"})",
        "[\"caf\xc3\xa9\"]",
    };

    for (const auto* text : accepted)
        EXPECT_FALSE (parse (text).isVoid()) << text;

    // Refused are empty text, a scalar at the top, trailing text or commas, bare or empty member
    // names, misspelled literals, malformed or out-of-range numbers, and strings with raw
    // controls, bad escapes, NUL, lone surrogates or overlong UTF-8.
    const char* refused[] = {
        "",
        "   ",
        "\"top-level string\"",
        "1",
        "[1] trailing",
        "[1",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{a:1}",
        "{\"\":1}",
        "['single']",
        "[tru]",
        "[nul]",
        // Numbers the framework's parser would misread or overflow on.
        "[-x]",
        "[-]",
        "[1,-",
        "[-I123456789012345678]",
        "[1e123456789012]",
        "[1e1000]",
        "[9223372036854775808]",
        "[-9223372036854775809]",
        "[12345678901234567890123456789012345678901.5]",
        "[01]",
        "[1.]",
        "[.5]",
        "[+1]",
        "[1e]",
        "[0x10]",
        "[NaN]",
        "[Infinity]",
        // Strings.
        "[\"unterminated]",
        "[\"tab\tinside\"]",
        "[\"\\x\"]",
        "[\"\\u12\"]",
        "[\"\\u0000\"]",
        "[\"\\ud800\"]",
        "[\"\\ud800\\u0041\"]",
        "[\"\\udc00\"]",
        "[\"\xc0\xaf\"]",
    };

    for (const auto* text : refused)
        EXPECT_TRUE (parse (text).isVoid()) << text;
}

TEST (UntrustedJson, ValuesKeepTheirTypesAndEvery64BitInteger)
{
    // 2147483647 fits an int while 2147483648 needs int64; 1e-400 underflows to zero instead of
    // being refused.
    const auto numbers = parse ("[2147483647, 2147483648, 9223372036854775807, -9223372036854775808, 1e300, 1e-400, 0.25]");
    ASSERT_EQ (numbers.size(), 7);
    EXPECT_TRUE (numbers[0].isInt());
    EXPECT_TRUE (numbers[1].isInt64());
    EXPECT_EQ (static_cast<juce::int64> (numbers[1]), 2147483648LL);
    EXPECT_EQ (static_cast<juce::int64> (numbers[2]), std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (static_cast<juce::int64> (numbers[3]), std::numeric_limits<juce::int64>::min());
    EXPECT_TRUE (numbers[4].isDouble());
    EXPECT_EQ (static_cast<double> (numbers[4]), 1e300);
    EXPECT_EQ (static_cast<double> (numbers[5]), 0.0);
    EXPECT_EQ (static_cast<double> (numbers[6]), 0.25);

    // The key a appears twice and its later value wins, which leaves three properties, not four.
    const auto object = parse (R"({"a": 1, "b": [true, null], "a": "last", "emoji": "\ud83c\udfb9"})");
    EXPECT_EQ (object["a"], juce::var ("last"));
    EXPECT_TRUE (object["b"][0].isBool());
    EXPECT_TRUE (object["b"][1].isVoid());
    EXPECT_EQ (object["emoji"].toString(), juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9"));
    EXPECT_EQ (object.getDynamicObject()->getProperties().size(), 3);
}

TEST (UntrustedJson, NestingIsBoundedWithoutDeepRecursion)
{
    // Eight levels pass with a limit of 8 and nine are refused.
    EXPECT_FALSE (parse (nested (8)).isVoid());
    EXPECT_TRUE (parse (nested (9)).isVoid());
    // Objects count toward the depth: one array, one object and eight more levels make ten, above
    // the limit.
    EXPECT_TRUE (parse ("[{\"a\":" + nested (8) + "}]").isVoid());
    // Brackets inside a string do not add depth.
    EXPECT_FALSE (parse ("[\"[[[[[[[[[[[[\"]").isVoid()) << "brackets inside strings do not count";

    // The framework's parser would recurse once per level here.
    EXPECT_TRUE (parse (nested (400000), 64).isVoid());
}

TEST (UntrustedJson, NumbersBecome64BitIntegersOnlyWithinRange)
{
    struct Case
    {
        const char* name;
        juce::var value;
        std::optional<juce::int64> expected;
    };

    // A fraction is dropped, as 1.9e9 + 0.75 gives 1900000000. -2^63 fits while 2^63 does not.
    // Infinity, NaN, text, void and a bool give nothing.
    const Case cases[] = {
        { "int", 1900000000, 1900000000 },
        { "int64", juce::int64 { -5000000000 }, -5000000000 },
        { "double with a fraction", 1.9e9 + 0.75, 1900000000 },
        { "largest double below 2^63", 9223372036854774784.0, 9223372036854774784 },
        { "2^63", 9223372036854775808.0, std::nullopt },
        { "-2^63", -9223372036854775808.0, std::numeric_limits<juce::int64>::min() },
        { "1e300", 1e300, std::nullopt },
        { "-1e300", -1e300, std::nullopt },
        { "infinity", std::numeric_limits<double>::infinity(), std::nullopt },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt },
        { "text", "1900000000", std::nullopt },
        { "nothing", juce::var(), std::nullopt },
        { "true", true, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (int64FromJson (c.value), c.expected) << c.name;
}
} // namespace
