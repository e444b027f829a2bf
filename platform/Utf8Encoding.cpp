/*
 * Converts code points and UTF-16 to UTF-8 bytes in a std::string. appendUtf8 encodes one code
 * point, utf8FromUtf16 decodes units in either byte order and refuses unpaired surrogates, and
 * utf8FromMarkedUtf16 reads the byte order from a leading mark.
 */
#include "platform/Utf8Encoding.h"

namespace kvl::platform
{
// Callers pass code points no larger than 0x10FFFF. For example, U+00E9 becomes 0xC3 0xA9.
void appendUtf8 (std::string& text, uint32_t c)
{
    if (c < 0x80)
    {
        text += (char) c;
    }
    else if (c < 0x800)
    {
        text += (char) (0xc0 | (c >> 6));
        text += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        text += (char) (0xe0 | (c >> 12));
        text += (char) (0x80 | ((c >> 6) & 0x3f));
        text += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        text += (char) (0xf0 | (c >> 18));
        text += (char) (0x80 | ((c >> 12) & 0x3f));
        text += (char) (0x80 | ((c >> 6) & 0x3f));
        text += (char) (0x80 | (c & 0x3f));
    }
}

std::optional<std::string> utf8FromUtf16 (const unsigned char* units, size_t size, bool bigEndian)
{
    if (size % 2 != 0)
        return {};

    const auto unitAt = [&] (size_t i) -> uint32_t
    {
        return bigEndian ? (uint32_t (units[i]) << 8 | units[i + 1])
                         : (uint32_t (units[i + 1]) << 8 | units[i]);
    };

    std::string text;
    // Each 2-byte unit yields at most 3 UTF-8 bytes, so this reserve covers the whole result.
    text.reserve (size * 3 / 2);

    for (size_t i = 0; i < size; i += 2)
    {
        auto c = unitAt (i);

        if (c >= 0xdc00 && c <= 0xdfff)
            return {};

        if (c >= 0xd800 && c <= 0xdbff)
        {
            // A high surrogate at the end pairs with 0, which fails the range check.
            const auto low = i + 2 < size ? unitAt (i + 2) : 0;

            if (low < 0xdc00 || low > 0xdfff)
                return {};

            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            // Together with the loop step, this consumes both units of the pair.
            i += 2;
        }

        appendUtf8 (text, c);
    }

    return text;
}

std::optional<std::string> utf8FromMarkedUtf16 (const unsigned char* bytes, size_t size)
{
    if (size < 2)
        return {};

    // FE FF marks big-endian and FF FE little-endian. The mark itself is dropped.
    const bool bigEndian = bytes[0] == 0xfe && bytes[1] == 0xff;

    if (! bigEndian && ! (bytes[0] == 0xff && bytes[1] == 0xfe))
        return {};

    return utf8FromUtf16 (bytes + 2, size - 2, bigEndian);
}
} // namespace kvl::platform
