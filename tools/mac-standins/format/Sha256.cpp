/*
 * Computes SHA-256 digests with libsodium by streaming a given byte count through a 64 KiB stack
 * buffer. The file variant hashes the file's whole length and hex-encodes the digest with toHex
 * from the signing-key code.
 */
#include "tools/mac-standins/format/Sha256.h"

#include "tools/mac-standins/format/SigningKeys.h"

#include <sodium.h>

namespace kvl::macpkg
{
// The digest array must be exactly libsodium's output size, because the final step writes that
// many bytes into it.
static_assert (std::tuple_size_v<Sha256Digest> == crypto_hash_sha256_BYTES);

bool sha256Of (juce::InputStream& in, juce::int64 length, Sha256Digest& digest)
{
    if (sodium_init() < 0)
        return false;

    crypto_hash_sha256_state state;
    crypto_hash_sha256_init (&state);
    std::array<unsigned char, 65536> buffer {};

    for (juce::int64 done = 0; done < length;)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) buffer.size(), length - done);

        // A short read means the stream ended before length bytes, so no partial digest is ever
        // produced.
        if (in.read (buffer.data(), wanted) != wanted)
            return false;

        crypto_hash_sha256_update (&state, buffer.data(), (unsigned long long) wanted);
        done += wanted;
    }

    crypto_hash_sha256_final (&state, digest.data());
    return true;
}

juce::String sha256HexOfFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    Sha256Digest digest {};

    if (! in.openedOk() || ! sha256Of (in, in.getTotalLength(), digest))
        return {};

    return toHex (digest.data(), digest.size());
}
} // namespace kvl::macpkg
