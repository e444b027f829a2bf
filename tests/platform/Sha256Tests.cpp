/*
 * Tests sha256Of over memory streams. The cases include inputs long enough to be read in several
 * pieces and a length shorter than the stream. They also include streams that end before the
 * length asked for, which give no digest. sha256HexOfFile gives a file's hex digest, and an empty
 * string for a missing file or a folder.
 */
#include "platform/Sha256.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>

namespace
{
// Hashes the first length bytes and turns the digest into hex, or into none when sha256Of gives no
// value, so every case compares plain strings.
juce::String digestOf (const juce::MemoryBlock& bytes, juce::int64 length)
{
    juce::MemoryInputStream in (bytes, false);
    const auto digest = kvl::platform::sha256Of (in, length);
    return digest.has_value() ? kvl::platform::hexOf (*digest) : juce::String ("none");
}

juce::MemoryBlock repeated (char c, size_t count)
{
    juce::MemoryBlock block (count);
    // Every byte of the block is set to c, so repeated ('a', 3) holds aaa.
    block.fillWith ((juce::uint8) c);
    return block;
}

TEST (Sha256, KnownDigestsAcrossPieceBoundaries)
{
    struct Case
    {
        juce::MemoryBlock bytes;
        juce::int64 length;
        juce::String expected;
    };

    const Case cases[] = {
        { {}, 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { juce::MemoryBlock ("abc", 3), 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { repeated ('a', 1000000), 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
        // Several large pieces and a short last one.
        { repeated ('a', 3 * (1 << 20) + 7), 3 * (1 << 20) + 7, "7d8aedf62548b6943c912ca5192d7a2c13322cd689d7a47d4b3944b4bb2e30c6" },
        // Only the bytes asked for.
        { juce::MemoryBlock ("abcdef", 6), 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        // A stream that ends early gives no digest.
        { juce::MemoryBlock ("abc", 3), 4, "none" },
        { repeated ('a', 1 << 20), (1 << 20) + 1, "none" },
    };

    // The length is printed on failure because several cases share the same bytes.
    for (const auto& c : cases)
        EXPECT_EQ (digestOf (c.bytes, c.length), c.expected) << c.length;
}

TEST (Sha256, FilesByHexDigest)
{
    kvl::test::TemporaryRoot root;
    const auto file = root.folder().getChildFile ("abc");
    file.replaceWithText ("abc");

    EXPECT_EQ (kvl::platform::sha256HexOfFile (file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (kvl::platform::sha256HexOfFile (root.folder().getChildFile ("missing")), "");
    EXPECT_EQ (kvl::platform::sha256HexOfFile (root.folder()), "");
}
} // namespace
