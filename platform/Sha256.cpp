/*
 * Computes SHA-256 digests through one OpenSSL EVP context. sha256Of feeds a stream to the context
 * in pieces of at most pieceBytes, sha256HexOfFile hashes a whole file with it, and hexOf turns
 * the 32 bytes into text. A failure in OpenSSL or a short read gives nullopt or an empty string.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <memory>

namespace kvl::platform
{
namespace
{
    // Large enough that the cost per read call vanishes beside the hashing.
    constexpr juce::int64 pieceBytes = 1 << 20;

    struct ContextDeleter
    {
        void operator() (EVP_MD_CTX* context) const { EVP_MD_CTX_free (context); }
    };
} // namespace

std::optional<Sha256Digest> sha256Of (juce::InputStream& in, juce::int64 length)
{
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context (EVP_MD_CTX_new());

    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;

    // The buffer holds at least one byte, so a zero length still allocates. A 5-byte stream gets a
    // 5-byte buffer rather than a whole piece.
    juce::HeapBlock<unsigned char> buffer ((size_t) juce::jmin (pieceBytes, juce::jmax ((juce::int64) 1, length)));

    for (juce::int64 done = 0; done < length;)
    {
        // Each piece is at most pieceBytes, so the cast to int cannot overflow.
        const auto wanted = (int) juce::jmin (pieceBytes, length - done);

        // A short read ends the hash instead of digesting fewer bytes than were asked for.
        if (in.read (buffer.get(), wanted) != wanted || EVP_DigestUpdate (context.get(), buffer.get(), (size_t) wanted) != 1)
            return std::nullopt;

        done += wanted;
    }

    Sha256Digest digest {};
    unsigned int size = 0;

    if (EVP_DigestFinal_ex (context.get(), digest.data(), &size) != 1 || size != digest.size())
        return std::nullopt;

    return digest;
}

juce::String sha256HexOfFile (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    const auto digest = sha256Of (in, in.getTotalLength());
    return digest.has_value() ? hexOf (*digest) : juce::String();
}

juce::String hexOf (const Sha256Digest& digest)
{
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0);
}
} // namespace kvl::platform
