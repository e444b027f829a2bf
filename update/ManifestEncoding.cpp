#include "update/UpdateDetail.h"

#include <sodium.h>

#include <cstring>
#include <limits>

namespace kvl::update::detail
{
bool hex64 (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

bool decodeBase64 (const juce::String& text, std::vector<unsigned char>& bytes, size_t maxBytes)
{
    bytes.clear();
    const auto length = text.getNumBytesAsUTF8();

    // Too long a text is refused before any decoding work.
    if (length == 0 || length > 2 * maxBytes + 32)
        return false;

    std::vector<unsigned char> decoded (maxBytes);
    const auto* encoded = text.toRawUTF8();
    size_t decodedLength = 0;
    const char* end = nullptr;

    if (sodium_base642bin (decoded.data(), decoded.size(), encoded, length, nullptr, &decodedLength, &end, sodium_base64_VARIANT_ORIGINAL) != 0
        || end != encoded + length)
        return false;

    decoded.resize (decodedLength);
    bytes = std::move (decoded);
    return true;
}

bool textFromUtf8 (const void* data, size_t size, juce::String& text)
{
    text = {};

    if (size == 0)
        return true;

    // The framework's check stops at a NUL byte, and its decoder trusts
    // what the check passed, so both are ruled out first.
    const auto* chars = static_cast<const char*> (data);

    if (size > static_cast<size_t> (std::numeric_limits<int>::max())
        || std::memchr (chars, 0, size) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (chars, static_cast<int> (size)))
        return false;

    text = juce::String::fromUTF8 (chars, static_cast<int> (size));
    return true;
}

bool jsonNestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                inString = false;
        }
        // The framework's parser also takes single-quoted strings.
        else if (c == '"' || c == '\'')
        {
            inString = true;
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == '}' || c == ']') && depth > 0)
        {
            --depth;
        }
    }

    return true;
}
} // namespace kvl::update::detail
