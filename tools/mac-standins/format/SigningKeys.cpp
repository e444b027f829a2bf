/*
 * Handles Ed25519 signing keys through libsodium, with every key and seed passed around as hex
 * text. SeededKeyPair turns a hex seed into a key pair for the length of one call and zeroes the
 * secret key when it goes out of scope, so signing and key derivation never keep secret material.
 * Functions that generate, derive, sign or verify call sodium_init themselves, so callers need no
 * set-up order. Key files and "*.pub" folders are read as trimmed text.
 */
#include "tools/mac-standins/format/SigningKeys.h"

#include <sodium.h>

#include <array>

namespace kvl::macpkg
{
namespace
{
    const char* const badSeed = "the signing key is not 64 hexadecimal characters";

    /** The key pair of a seed given in hexadecimal; the seed and the secret
        key are wiped from memory as soon as they are not needed. */
    struct SeededKeyPair
    {
        explicit SeededKeyPair (const juce::String& seedHex)
        {
            std::array<unsigned char, crypto_sign_SEEDBYTES> seed {};
            // The pair is valid only when libsodium starts and the text decodes to exactly a
            // seed's worth of bytes; otherwise both keys stay zero.
            valid = sodium_init() >= 0 && fromHex (seedHex, seed.data(), seed.size());

            if (valid)
                crypto_sign_seed_keypair (publicKey.data(), secretKey.data(), seed.data());

            // The seed is wiped whether or not decoding succeeded.
            sodium_memzero (seed.data(), seed.size());
        }

        ~SeededKeyPair() { sodium_memzero (secretKey.data(), secretKey.size()); }

        std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey {};
        std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey {};
        bool valid = false;

        JUCE_DECLARE_NON_COPYABLE (SeededKeyPair)
    };
} // namespace

juce::String toHex (const void* data, size_t size)
{
    // sodium_bin2hex writes a terminating NUL, so the buffer gets one extra byte that resize then
    // drops: 32 bytes give a 65-byte buffer and 64 characters.
    std::string text (size * 2 + 1, '\0');
    sodium_bin2hex (text.data(), text.size(), static_cast<const unsigned char*> (data), size);
    text.resize (size * 2);
    return juce::String (text);
}

bool fromHex (const juce::String& hex, void* data, size_t size)
{
    const auto text = hex.trim().toStdString();
    size_t decoded = 0;

    // The length check comes first, so 63 or 65 characters fail without decoding. With no ignore
    // set, any non-hex character fails the decode, and decoded == size confirms every byte was
    // filled. Surrounding white space is accepted because of the trim.
    return text.size() == size * 2
           && sodium_hex2bin (static_cast<unsigned char*> (data), size, text.c_str(), text.size(), nullptr, &decoded, nullptr) == 0
           && decoded == size;
}

SigningKey generateSigningKey()
{
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed {};

    if (sodium_init() < 0)
        return {};

    randombytes_buf (seed.data(), seed.size());

    SigningKey key;
    // When libsodium cannot start, the early return above gives a key with an empty seedHex, which
    // keygen treats as failure.
    signingKeyFromSeed (toHex (seed.data(), seed.size()), key);
    sodium_memzero (seed.data(), seed.size());
    return key;
}

juce::Result signingKeyFromSeed (const juce::String& seedHex, SigningKey& key)
{
    const SeededKeyPair pair (seedHex);

    if (! pair.valid)
        return juce::Result::fail (badSeed);

    // The seed is stored trimmed and lower-cased, so the same seed written in either case gives
    // identical text.
    key.seedHex = seedHex.trim().toLowerCase();
    key.publicKeyHex = toHex (pair.publicKey.data(), pair.publicKey.size());
    return juce::Result::ok();
}

juce::Result readSigningKeyFile (const juce::File& file, SigningKey& key)
{
    // A 64-character seed plus a line ending fits easily within 1024 bytes. Larger files are
    // refused before anything is loaded.
    if (! file.existsAsFile() || file.getSize() > 1024)
        return juce::Result::fail (file.getFullPathName() + " is not a key file");

    if (signingKeyFromSeed (file.loadFileAsString().trim(), key).failed())
        return juce::Result::fail (file.getFullPathName() + " does not hold a key seed of 64 hexadecimal characters");

    return juce::Result::ok();
}

juce::Result signDetached (const juce::String& seedHex, const juce::MemoryBlock& message, juce::MemoryBlock& signature)
{
    const SeededKeyPair pair (seedHex);

    if (! pair.valid)
        return juce::Result::fail (badSeed);

    // The output is sized to a fixed Ed25519 signature before signing. The nullptr skips reporting
    // the length, which never varies.
    signature.setSize (crypto_sign_BYTES);
    crypto_sign_detached (static_cast<unsigned char*> (signature.getData()),
                          nullptr,
                          static_cast<const unsigned char*> (message.getData()),
                          message.getSize(),
                          pair.secretKey.data());
    return juce::Result::ok();
}

bool verifyDetached (const void* publicKey, const void* signature, const juce::MemoryBlock& message)
{
    // No sizes are checked here: publicKey must point at 32 bytes and signature at 64.
    return sodium_init() >= 0
           && crypto_sign_verify_detached (static_cast<const unsigned char*> (signature),
                                           static_cast<const unsigned char*> (message.getData()),
                                           message.getSize(),
                                           static_cast<const unsigned char*> (publicKey))
                  == 0;
}

bool isPublicKeyHex (const juce::String& text)
{
    // Only the length and the alphabet are checked; nothing is decoded.
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}

juce::StringArray trustedKeysIn (const juce::File& folder)
{
    juce::StringArray keys;

    // Only the folder itself is searched, not its subfolders. Keys are lower-cased before
    // addIfNotAlreadyThere, so two files holding the same key in different case count once.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.pub"))
    {
        const auto text = file.loadFileAsString().trim();

        if (isPublicKeyHex (text))
            keys.addIfNotAlreadyThere (text.toLowerCase());
    }

    return keys;
}
} // namespace kvl::macpkg
