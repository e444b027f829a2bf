/*
 * Checks a JPEG's structure without decoding it. After the start-of-image marker it walks the
 * marker segments, checking each length against the buffer, until it meets a frame header, whose
 * height and width decide the answer. A scan or end-of-image before any frame header, or a segment
 * running past the end, refuses.
 */
#include "plus/ThumbnailCheck.h"

#include <cstddef>
#include <cstdint>

namespace kvl::plus
{
namespace
{
    constexpr size_t smallestThumbnail = 12;

    bool hasNoLength (std::uint8_t marker)
    {
        return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
    }

    bool isStartOfFrame (std::uint8_t marker)
    {
        return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    }
} // namespace

bool safeThumbnail (const std::vector<char>& data)
{
    const auto size = data.size();
    const auto byteAt = [&data] (size_t index)
    { return (std::uint8_t) data[index]; };
    const auto wordAt = [&byteAt] (size_t index)
    { return (unsigned) byteAt (index) << 8 | byteAt (index + 1); };

    if (size < smallestThumbnail || size > largestThumbnailBytes || byteAt (0) != 0xFF || byteAt (1) != 0xD8)
        return false;

    for (size_t i = 2;;)
    {
        if (byteAt (i) != 0xFF)
            return false;

        auto codeAt = i + 1;

        // Extra 0xFF bytes before a marker code are fill and are skipped.
        while (codeAt < size && byteAt (codeAt) == 0xFF)
            ++codeAt;

        if (codeAt >= size)
            return false;

        const auto marker = byteAt (codeAt);

        // The frame header must come before the image data.
        if (marker == 0xD9 || marker == 0xDA)
            return false;

        size_t next = codeAt + 1;

        if (! hasNoLength (marker))
        {
            const auto lengthAt = codeAt + 1;

            if (lengthAt + 1 >= size)
                return false;

            const auto length = wordAt (lengthAt);

            // The length counts its own two bytes: a segment whose length word is at 4 with length
            // 16 ends at 20, which must not pass size.
            if (length < 2 || lengthAt + length > size)
                return false;

            if (isStartOfFrame (marker))
            {
                if (length < 8)
                    return false;

                // After the length word comes a one-byte sample precision, then height and width
                // as big-endian words.
                const auto height = wordAt (lengthAt + 3);
                const auto width = wordAt (lengthAt + 5);
                return height >= 1 && height <= largestThumbnailHeight && width >= 1 && width <= largestThumbnailWidth;
            }

            next = lengthAt + length;
        }

        // Four more bytes must follow, room for a marker and its length word, so byteAt (i) on the
        // next pass stays inside the buffer.
        if (next > size || size - next < 4)
            return false;

        i = next;
    }
}
} // namespace kvl::plus
