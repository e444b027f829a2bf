/*
 * Checks a signed update manifest and turns it into a release. The envelope's Base64 payload must
 * carry a valid Ed25519 signature from the configured public key before it is parsed as JSON. The
 * payload must then be schema 1 of the stable channel, and the URL, digest, size and filename of
 * its macos installer must pass the installer rules. Only then is the release compared with the
 * running version.
 */
#include "update/UpdateDetail.h"

#include "platform/UntrustedJson.h"

#include <sodium.h>

namespace kvl::update
{
using detail::checkFailure;

namespace
{
    constexpr size_t maxPayloadBytes = 65536;

    // Envelope and payload are flat; anything deeper is not a manifest.
    constexpr int maxJsonDepth = 32;

    juce::var parseJson (const juce::String& text)
    {
        return platform::parseUntrustedJson (text, maxJsonDepth);
    }

    // A missing or non-string member reads as empty, which the later rules refuse.
    juce::String stringMember (const juce::var& object, const char* name)
    {
        const auto& value = object[name];
        return value.isString() ? value.toString() : juce::String();
    }

    // A missing or non-integer size reads as 0, which is below the minimum of 1 byte.
    juce::int64 integerMember (const juce::var& object, const char* name)
    {
        const auto& value = object[name];
        return platform::isJsonInteger (value) ? static_cast<juce::int64> (value) : 0;
    }

    bool publicKeyFromHex (const juce::String& hex, unsigned char (&key)[crypto_sign_PUBLICKEYBYTES])
    {
        size_t length = 0;
        const char* end = nullptr;
        const auto* text = hex.toRawUTF8();
        const auto textLength = hex.getNumBytesAsUTF8();

        // The 64 hex characters must fill exactly the 32 key bytes, with no trailing text.
        return sodium_hex2bin (key, sizeof (key), text, textLength, nullptr, &length, &end) == 0
               && length == sizeof (key)
               && end == text + textLength;
    }

    // Only bytes that the key holder signed get as far as the JSON parser.
    bool verifiedPayload (const juce::String& text, const juce::String& publicKeyHex, std::vector<unsigned char>& payload)
    {
        const auto envelope = parseJson (text);

        if (! envelope.isObject())
            return false;

        std::vector<unsigned char> signature;
        unsigned char key[crypto_sign_PUBLICKEYBYTES];

        // The signature decodes into at most 64 bytes and must be exactly that long; the payload
        // may be up to 64 KiB. The key is decoded only after both have been decoded.
        return detail::decodeBase64 (stringMember (envelope, "payload"), payload, maxPayloadBytes)
               && detail::decodeBase64 (stringMember (envelope, "signature"), signature, crypto_sign_BYTES)
               && signature.size() == crypto_sign_BYTES
               && publicKeyFromHex (publicKeyHex, key)
               && crypto_sign_verify_detached (signature.data(), payload.data(), payload.size(), key) == 0;
    }

    bool compatiblePayload (const juce::var& payload)
    {
        const auto& schema = payload["schema"];

        // Any numeric schema equal to 1, such as 1 or 1.0, is accepted; the string "1" is not.
        return payload.isObject()
               && (schema.isInt() || schema.isInt64() || schema.isDouble())
               && static_cast<double> (schema) == 1.0
               && stringMember (payload, "channel") == "stable"
               && detail::validVersion (stringMember (payload, "version"));
    }

    bool allowedFilename (const juce::String& filename)
    {
        // Refusing "..", slashes, backslashes and colons keeps the name a single path component;
        // the .pkg check ignores case.
        return filename.isNotEmpty()
               && ! filename.contains ("..")
               && ! filename.containsAnyOf ("/\\:")
               && filename.endsWithIgnoreCase (".pkg");
    }

    bool allowedInstaller (const Release& release, bool allowLoopback)
    {
        return detail::allowedUrl (release.url, allowLoopback)
               && detail::hex64 (release.sha256)
               && release.sizeBytes >= 1 && release.sizeBytes <= 786432000
               && allowedFilename (release.filename)
               && detail::urlPath (release.url).endsWith (release.filename);
    }
} // namespace

CheckResult parseSignedManifest (const juce::String& text,
                                 const juce::String& currentVersion,
                                 const juce::String& publicKeyHex,
                                 bool allowLoopback)
{
    // The configuration is checked before any input is touched, so a bad key or version fails the
    // same way for every manifest.
    if (sodium_init() < 0 || ! detail::validVersion (currentVersion) || ! detail::hex64 (publicKeyHex))
        return checkFailure ("Configuración criptográfica de actualización inválida.");

    std::vector<unsigned char> payloadBytes;

    if (! verifiedPayload (text, publicKeyHex, payloadBytes))
        return checkFailure ("La firma Ed25519 del manifiesto no es válida.");

    juce::String payloadText;
    juce::var payload;

    // A payload that is not UTF-8 leaves payload as a void var, which compatiblePayload refuses.
    if (platform::textFromUtf8 (payloadBytes.data(), payloadBytes.size(), payloadText))
        payload = parseJson (payloadText);

    if (! compatiblePayload (payload))
        return checkFailure ("Manifiesto de actualización no compatible.");

    const auto& macos = payload["macos"];

    CheckResult outcome;
    outcome.release.version = stringMember (payload, "version");
    outcome.release.url = stringMember (macos, "url");
    outcome.release.sha256 = stringMember (macos, "sha256").toLowerCase();
    outcome.release.sizeBytes = integerMember (macos, "size_bytes");
    outcome.release.filename = stringMember (macos, "filename");

    if (! allowedInstaller (outcome.release, allowLoopback))
        return checkFailure ("Instalador de actualización no autorizado.");

    outcome.updateAvailable = newerVersion (outcome.release.version, currentVersion);
    return outcome;
}
} // namespace kvl::update
