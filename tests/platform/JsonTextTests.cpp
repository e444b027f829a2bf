#include "platform/JsonText.h"
#include "platform/UntrustedJson.h"

#include <gtest/gtest.h>

namespace
{
using kvl::platform::jsonText;

TEST (JsonText, EveryStringIsWrittenAsJsonThatReadsBackTheSame)
{
    struct Case
    {
        const char* name;
        juce::String text;
        const char* expected;
    };

    // Backslashes are paired with a following letter or control so that each character is seen to
    // be escaped on its own, never merged with its neighbour.
    const Case cases[] = {
        { "plain", "plain", R"({"v": "plain"})" },
        { "bell", juce::String::charToString (7), R"({"v": "\u0007"})" },
        { "backslash and a", "\\a", R"({"v": "\\a"})" },
        { "backslash then bell", "\\" + juce::String::charToString (7), R"({"v": "\\\u0007"})" },
        { "bell then a", juce::String::charToString (7) + "a", R"({"v": "\u0007a"})" },
        { "two backslashes and a", "\\\\a", R"({"v": "\\\\a"})" },
        { "other controls", "\b\f\t\r\n" + juce::String::charToString (1), R"({"v": "\b\f\t\r\n\u0001"})" },
        { "quote", "say \"a\"", R"({"v": "say \"a\""})" },
    };

    for (const auto& c : cases)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        object->setProperty ("v", c.text);
        const auto written = jsonText (juce::var (object.get()), 6);

        EXPECT_EQ (written.toStdString(), c.expected) << c.name;
        EXPECT_EQ (kvl::platform::parseUntrustedJson (written, 4)["v"].toString(), c.text) << c.name;
    }
}

TEST (JsonText, MemberNamesAndNestedValuesAreWrittenTheSameWay)
{
    const auto bell = juce::String::charToString (7);
    juce::DynamicObject::Ptr inner (new juce::DynamicObject());
    // The control character sits in a member name and inside an array beside a double and an
    // integer, so names, strings and numbers all go through the writer.
    inner->setProperty ("n" + bell, juce::Array<juce::var> { bell, 1.5, 3 });
    juce::DynamicObject::Ptr outer (new juce::DynamicObject());
    outer->setProperty ("inner", juce::var (inner.get()));

    const auto written = jsonText (juce::var (outer.get()), 6);

    EXPECT_EQ (written.toStdString(), R"({"inner": {"n\u0007": ["\u0007", 1.5, 3]}})");
    const auto read = kvl::platform::parseUntrustedJson (written, 4);
    EXPECT_EQ (read["inner"][juce::Identifier ("n" + bell)][0].toString(), bell);
}
} // namespace
