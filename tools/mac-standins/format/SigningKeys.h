#pragma once

#include <juce_core/juce_core.h>

/** Ed25519 keys that sign installer packages, written as lower-case hex. */
namespace kvl::macpkg
{
/** A signing key: the 32-byte seed it is made from and its public key,
    each as 64 hexadecimal characters. */
struct SigningKey
{
    juce::String seedHex;
    juce::String publicKeyHex;
};

/** A fresh random key. */
SigningKey generateSigningKey();

/** The key made from a seed; fails when seedHex is not 64 hex characters. */
juce::Result signingKeyFromSeed (const juce::String& seedHex, SigningKey& key);

/** The key whose seed a file holds (64 hex characters, surrounding white
    space ignored); fails for a missing file, one over 1 KiB, or one that
    holds no seed. */
juce::Result readSigningKeyFile (const juce::File& file, SigningKey& key);

/** True for 64 hexadecimal characters (either case). */
bool isPublicKeyHex (const juce::String& text);

/** The public keys listed in the "*.pub" files of a folder (one key per
    file, 64 hex characters, surrounding white space ignored), lower-cased;
    files that do not hold a key are skipped. */
juce::StringArray trustedKeysIn (const juce::File& folder);

/** A detached Ed25519 signature (64 bytes) over message by the key made
    from seedHex; fails when seedHex is not 64 hex characters. */
juce::Result signDetached (const juce::String& seedHex, const juce::MemoryBlock& message, juce::MemoryBlock& signature);

/** Whether signature is a valid detached Ed25519 signature over message by
    the public key (32 bytes). */
bool verifyDetached (const void* publicKey, const void* signature, const juce::MemoryBlock& message);

juce::String toHex (const void* data, size_t size);
bool fromHex (const juce::String& hex, void* data, size_t size);
} // namespace kvl::macpkg
