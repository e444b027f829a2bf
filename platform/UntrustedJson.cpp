#include "platform/UntrustedJson.h"

#include <cstring>
#include <limits>

namespace kvl::platform
{
namespace
{
    // 19 digits may already overflow a signed 64-bit integer.
    constexpr int longestDigitRun = 18;
} // namespace

bool textFromUtf8 (const void* data, size_t size, juce::String& text)
{
    text = {};

    if (size == 0)
        return true;

    const auto* chars = static_cast<const char*> (data);

    if (size > static_cast<size_t> (std::numeric_limits<int>::max())
        || std::memchr (chars, 0, size) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (chars, static_cast<int> (size)))
        return false;

    text = juce::String::fromUTF8 (chars, static_cast<int> (size));
    return true;
}

bool withinJsonParserLimits (const juce::String& text, int maxDepth)
{
    int depth = 0;
    int digits = 0;
    bool escaped = false;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;

            continue;
        }

        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;

        if (digits > longestDigitRun)
            return false;

        // The framework's parser also takes single-quoted strings.
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '{' || c == '[')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == '}' || c == ']') && depth > 0)
            --depth;
    }

    return true;
}

juce::var parseUntrustedJson (const juce::String& text, int maxDepth)
{
    juce::var parsed;

    if (! withinJsonParserLimits (text, maxDepth) || juce::JSON::parse (text, parsed).failed())
        return {};

    return parsed;
}
} // namespace kvl::platform
