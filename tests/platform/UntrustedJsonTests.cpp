#include "platform/UntrustedJson.h"

#include <gtest/gtest.h>

namespace
{
using kvl::platform::parseUntrustedJson;
using kvl::platform::textFromUtf8;
using kvl::platform::withinJsonParserLimits;

std::string nested (int depth)
{
    return std::string (static_cast<size_t> (depth), '[') + std::string (static_cast<size_t> (depth), ']');
}

TEST (UntrustedJson, LimitsOfNestingAndNumbers)
{
    struct Case
    {
        std::string text;
        bool within;
    };

    const Case cases[] = {
        { nested (8), true },
        { nested (9), false },
        { "{\"a\":{\"b\":[1,2,{\"c\":[]}]}}", true },
        // Brackets inside strings, escaped quotes and single-quoted strings do not count.
        { "[\"[[[[[[[[[[[[\"]", true },
        { "['[[[[[[[[[[[[']", true },
        { "[\"\\\"[[[[[[[[[[[[\"]", true },
        { "['\"', " + nested (9) + "]", false },
        { "[123456789012345678]", true },
        { "[1234567890123456789]", false },
        { "[-1234567890123456789.5]", false },
        { "[\"1234567890123456789\"]", true },
        { "[1.123456789012345678, 123456789012345678]", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (withinJsonParserLimits (c.text, 8), c.within) << c.text;
}

TEST (UntrustedJson, ParsesWhatIsWithinTheLimitsOnly)
{
    EXPECT_EQ (parseUntrustedJson ("{\"a\": [1, 2]}", 8)["a"].size(), 2);
    EXPECT_TRUE (parseUntrustedJson ("{\"a\": ", 8).isVoid());
    EXPECT_TRUE (parseUntrustedJson (nested (9), 8).isVoid());

    // The framework's parser would recurse once per level here.
    const auto deep = juce::String (nested (400000));
    EXPECT_TRUE (parseUntrustedJson (deep, 64).isVoid());
}

TEST (UntrustedJson, TextMustBeUtf8WithoutNul)
{
    juce::String text = "unchanged";

    EXPECT_TRUE (textFromUtf8 ("", 0, text));
    EXPECT_EQ (text, "");
    EXPECT_TRUE (textFromUtf8 ("caf\xc3\xa9", 5, text));
    EXPECT_EQ (text, juce::String::fromUTF8 ("caf\xc3\xa9"));
    EXPECT_FALSE (textFromUtf8 ("a\0b", 3, text));
    EXPECT_EQ (text, "");
    EXPECT_FALSE (textFromUtf8 ("\xff\xfe", 2, text));
    EXPECT_FALSE (textFromUtf8 ("\xc3", 1, text));
}
} // namespace
