// The update manifest: the envelope as it arrives, and the payload behind a
// valid signature (the fuzzer's bytes, signed here with a key of its own).
#include "platform/UntrustedJson.h"
#include "update/AppUpdater.h"

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
// Built once per process: libsodium is initialised and a key pair derived from a fixed seed, so
// every run signs and checks with the same key; publicHex is what parseSignedManifest is given.
struct FuzzKey
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    juce::String publicHex;

    FuzzKey()
    {
        if (sodium_init() < 0)
            __builtin_trap();

        unsigned char seed[crypto_sign_SEEDBYTES] = { 7 };
        crypto_sign_seed_keypair (publicKey, secretKey, seed);
        publicHex = juce::String::toHexString (publicKey, sizeof (publicKey), 0);
    }
};

juce::String base64 (const unsigned char* bytes, size_t size)
{
    // The encoded length counts the terminating null, so the vector's data reads as a C string.
    std::vector<char> text (sodium_base64_encoded_len (size, sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64 (text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    return text.data();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const FuzzKey key;

    if (size == 0)
        return 0;

    // Bit 0 of the first byte picks the mode and the byte itself is consumed; an empty input has
    // no such byte and is skipped above.
    const bool signedPayload = (data[0] & 1) != 0;
    ++data;
    --size;

    juce::String envelope;

    if (signedPayload)
    {
        unsigned char signature[crypto_sign_BYTES];
        // Any remaining bytes, even ones that are not UTF-8, are signed and Base64-wrapped, so the
        // payload carries a signature made with the key passed below.
        crypto_sign_detached (signature, nullptr, data, size, key.secretKey);
        envelope = "{\"payload\":\"" + base64 (data, size) + "\",\"signature\":\"" + base64 (signature, sizeof (signature)) + "\"}";
    }
    else if (! kvl::platform::textFromUtf8 (data, size, envelope))
    {
        return 0;
    }

    kvl::update::parseSignedManifest (envelope, "0.2.5", key.publicHex, false);
    return 0;
}
