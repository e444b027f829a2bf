/*
 * Produces a repeatable byte stream from a name. The name's FNV-1a hash seeds a 64-bit xorshift
 * state, and fill advances that state once per byte. writeTo pushes any count of bytes through one
 * 64 KiB block.
 */
#include "Filler.h"

#include <array>

namespace kvl::standin
{
namespace
{
    std::uint64_t fnv1a (const std::string& text)
    {
        std::uint64_t hash = 14695981039346656037ull;

        for (auto c : text)
            hash = (hash ^ static_cast<unsigned char> (c)) * 1099511628211ull;

        return hash;
    }
} // namespace

// The low bit is forced on because a xorshift state of zero stays zero and would give only zero
// bytes.
Filler::Filler (const std::string& name)
    : state (fnv1a (name) | 1u)
{
}

void Filler::fill (char* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<char> (state & 0xff);
    }
}

// The state carries on from block to block, so the stream is the same as one fill of the whole
// count. For 150000 bytes the blocks are 65536, 65536 and 18928. A count of zero or less writes
// nothing and returns true.
bool Filler::writeTo (juce::OutputStream& output, juce::int64 count)
{
    std::array<char, 65536> block {};

    while (count > 0)
    {
        const auto size = static_cast<size_t> (std::min<juce::int64> (count, static_cast<juce::int64> (block.size())));
        fill (block.data(), size);

        if (! output.write (block.data(), size))
            return false;

        count -= static_cast<juce::int64> (size);
    }

    return true;
}
} // namespace kvl::standin
