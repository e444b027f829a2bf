#pragma once

#include <juce_core/juce_core.h>

#include <sodium.h>

/** Manifests signed in the test with a key made in the test. */
namespace kvl::test::update
{
struct SigningKey
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];

    juce::String publicHex() const;
};

SigningKey newSigningKey();

juce::String base64 (const void* data, size_t size);

/** Detached signature over the UTF-8 bytes of payloadText. */
juce::MemoryBlock sign (const juce::String& payloadText, const SigningKey& key);

/** The envelope {"payload": ..., "signature": ...} for payloadText. */
juce::String signedEnvelope (const juce::String& payloadText, const SigningKey& key);

/** A payload that passes every rule: version 1.3.0 of an installer on the
    vendor's product-pages host, 1234 bytes large. */
juce::var validPayload();

/** payload["macos"] as an object that can be changed in place. */
juce::DynamicObject& macosOf (const juce::var& payload);

juce::String toJson (const juce::var& value);

/** The build's product-pages host without port, as URLs name it. */
juce::String productPagesHostName();
} // namespace kvl::test::update
