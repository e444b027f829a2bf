/*
 * Builds signed update manifests for tests. newSigningKey makes a fresh Ed25519 key pair, and sign
 * makes a detached signature over the UTF-8 bytes of a payload. signedEnvelope wraps the base64 of
 * the payload and of its signature in a small JSON object. validPayload builds a schema-1 "stable"
 * payload; macosOf returns its macos entry for in-place edits before toJson serialises it.
 * newSigningKey is the only function here that calls sodium_init.
 */
#include "tests/update/SignedManifest.h"

#include "kvl/BuildSettings.h"

namespace kvl::test::update
{
juce::String SigningKey::publicHex() const
{
    // Two hex digits per key byte, plus the NUL that sodium_bin2hex writes; a 32-byte key gives 65
    // chars.
    char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
    sodium_bin2hex (hex, sizeof (hex), publicKey, sizeof (publicKey));
    return hex;
}

SigningKey newSigningKey()
{
    // A negative result means failure; 0 or 1 (already initialised) both leave the library usable.
    if (sodium_init() < 0)
        throw std::runtime_error ("libsodium unusable");

    SigningKey key;
    crypto_sign_keypair (key.publicKey, key.secretKey);
    return key;
}

juce::String base64 (const void* data, size_t size)
{
    // The encoded length includes the terminating NUL, so text.data() is a complete C string after
    // encoding.
    std::vector<char> text (sodium_base64_encoded_len (size, sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64 (text.data(), text.size(), static_cast<const unsigned char*> (data), size, sodium_base64_VARIANT_ORIGINAL);
    return text.data();
}

juce::MemoryBlock sign (const juce::String& payloadText, const SigningKey& key)
{
    // The signature always fills crypto_sign_BYTES, so the block is sized up front and the length
    // out-parameter is null.
    juce::MemoryBlock signature (crypto_sign_BYTES);
    crypto_sign_detached (static_cast<unsigned char*> (signature.getData()),
                          nullptr,
                          reinterpret_cast<const unsigned char*> (payloadText.toRawUTF8()),
                          payloadText.getNumBytesAsUTF8(),
                          key.secretKey);
    return signature;
}

juce::String signedEnvelope (const juce::String& payloadText, const SigningKey& key)
{
    const auto signature = sign (payloadText, key);

    // The payload goes in as base64 of exactly the bytes that were signed. The original base64
    // alphabet needs no JSON escaping.
    return "{\"payload\":\"" + base64 (payloadText.toRawUTF8(), payloadText.getNumBytesAsUTF8())
           + "\",\"signature\":\"" + base64 (signature.getData(), signature.getSize()) + "\"}";
}

juce::var validPayload()
{
    auto* macos = new juce::DynamicObject();
    macos->setProperty ("url", "https://" + productPagesHostName() + "/downloads/KVL-Software-Center-1.3.0.pkg");
    // 64 hex characters, the length of a SHA-256 digest written in hex.
    macos->setProperty ("sha256", juce::String::repeatedString ("ab", 32));
    macos->setProperty ("size_bytes", 1234);
    macos->setProperty ("filename", "KVL-Software-Center-1.3.0.pkg");

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("schema", 1);
    payload->setProperty ("channel", "stable");
    payload->setProperty ("version", "1.3.0");
    payload->setProperty ("macos", juce::var (macos));
    return juce::var (payload);
}

juce::DynamicObject& macosOf (const juce::var& payload)
{
    // Precondition: payload["macos"] holds an object, as validPayload provides.
    return *payload["macos"].getDynamicObject();
}

juce::String toJson (const juce::var& value)
{
    // true asks for the whole document on one line.
    return juce::JSON::toString (value, true);
}

juce::String productPagesHostName()
{
    // Drops any ":port" suffix, e.g. "host:8443" gives "host"; with no colon the whole string is
    // kept.
    return juce::String (kvl::build::productPagesHost).upToFirstOccurrenceOf (":", false, false);
}
} // namespace kvl::test::update
