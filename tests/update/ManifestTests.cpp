/*
 * Tests parseSignedManifest end to end. Each case builds a payload from validPayload, signs it
 * with a fresh Ed25519 key through the SignedManifest helpers, and wraps it in a JSON envelope
 * holding the base64 payload and signature. The test then compares the returned message. Cases
 * group by the message they expect: bad configuration, bad signature or envelope, incompatible
 * payload, or unauthorised installer entry. messageOf maps success to "ok", so valid and invalid
 * rows share one expected column.
 */
#include "tests/update/SignedManifest.h"
#include "update/UpdateDetail.h"

#include "kvl/BuildSettings.h"

#include <gtest/gtest.h>

namespace
{
using namespace kvl::test::update;
using kvl::update::parseSignedManifest;

// Expected error texts, compared exactly; fromUTF8 reads their non-ASCII characters as UTF-8.
const auto cryptoConfig = juce::String::fromUTF8 ("Configuración criptográfica de actualización inválida.");
const auto badSignature = juce::String::fromUTF8 ("La firma Ed25519 del manifiesto no es válida.");
const auto incompatible = juce::String::fromUTF8 ("Manifiesto de actualización no compatible.");
const auto unauthorised = juce::String::fromUTF8 ("Instalador de actualización no autorizado.");

// Collapses an outcome to one comparable string: "ok" on success, otherwise the error message.
juce::String messageOf (const kvl::update::CheckResult& outcome)
{
    return outcome.result.wasOk() ? juce::String ("ok") : outcome.result.getErrorMessage();
}

TEST (UpdateManifest, ValidManifestGivesTheRelease)
{
    const auto key = newSigningKey();
    auto payload = validPayload();
    // Writes the digest in upper case to show that the parser lowers it. 32 repeats of "AB" give
    // the 64 hex characters of a SHA-256 digest.
    macosOf (payload).setProperty ("sha256", juce::String::repeatedString ("AB", 32));

    // Running 1.2.9 against the payload's 1.3.0 offers an update. The last argument false keeps
    // loopback URLs refused.
    const auto outcome = parseSignedManifest (signedEnvelope (toJson (payload), key), "1.2.9", key.publicHex(), false);

    ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_TRUE (outcome.updateAvailable);
    EXPECT_EQ (outcome.release.version, "1.3.0");
    EXPECT_EQ (outcome.release.url, "https://" + productPagesHostName() + "/downloads/KVL-Software-Center-1.3.0.pkg");
    EXPECT_EQ (outcome.release.sha256, juce::String::repeatedString ("ab", 32)) << "the digest is stored lowered";
    EXPECT_EQ (outcome.release.filename, "KVL-Software-Center-1.3.0.pkg");
    EXPECT_EQ (outcome.release.sizeBytes, 1234);
}

TEST (UpdateManifest, SameOrOlderVersionIsASuccessWithoutUpdate)
{
    const auto key = newSigningKey();
    const auto envelope = signedEnvelope (toJson (validPayload()), key);

    // Versions compare numerically, so leading zeros and a trailing zero group still equal 1.3.0.
    // A success without an update still reports the manifest's version.
    for (const auto* running : { "1.3.0", "1.3.0.0", "01.003.0000", "1.4.0", "2.0.0.1" })
    {
        const auto outcome = parseSignedManifest (envelope, running, key.publicHex(), false);
        EXPECT_TRUE (outcome.result.wasOk()) << running;
        EXPECT_FALSE (outcome.updateAvailable) << running;
        EXPECT_EQ (outcome.release.version, "1.3.0") << running;
    }
}

TEST (UpdateManifest, UnusableConfigurationFailsEveryCheck)
{
    const auto key = newSigningKey();
    const auto envelope = signedEnvelope (toJson (validPayload()), key);

    struct Case
    {
        juce::String runningVersion, publicKey;
    };

    // Each row breaks one input. Either the running version is not three or four numeric groups,
    // or the key is not exactly the lower-case hex of the public key: upper case, one character
    // short or long, a placeholder, or empty.
    const Case cases[] = {
        { "dev", key.publicHex() },
        { "", key.publicHex() },
        { "1.2", key.publicHex() },
        { "1.2.9", key.publicHex().toUpperCase() },
        { "1.2.9", key.publicHex().dropLastCharacters (1) },
        { "1.2.9", key.publicHex() + "0" },
        { "1.2.9", "unset-update-signing-key" },
        { "1.2.9", "" },
    };

    for (const auto& c : cases)
    {
        const auto outcome = parseSignedManifest (envelope, c.runningVersion, c.publicKey, false);
        EXPECT_EQ (messageOf (outcome), cryptoConfig) << c.runningVersion << " " << c.publicKey;
        EXPECT_FALSE (outcome.updateAvailable);
    }

    // The configuration is judged before the document: garbage still reports it.
    EXPECT_EQ (messageOf (parseSignedManifest ("not json", "dev", key.publicHex(), false)), cryptoConfig);
}

// Every rejected envelope below expects the same signature message. The rejections run from JSON
// shape through strict base64 to signature length and the payload size limit.
TEST (UpdateManifest, EnvelopeAndSignatureRules)
{
    const auto key = newSigningKey();
    const auto otherKey = newSigningKey();
    const auto payloadText = toJson (validPayload());
    // The signature covers the exact payload bytes, so the envelope carries those bytes
    // base64-encoded rather than as nested JSON.
    const auto payload64 = base64 (payloadText.toRawUTF8(), payloadText.getNumBytesAsUTF8());
    const auto signature = sign (payloadText, key);
    const auto signature64 = base64 (signature.getData(), signature.getSize());

    // Assembles an envelope from already-encoded parts, letting cases damage the base64 text
    // directly.
    const auto envelope = [] (const juce::String& p, const juce::String& s)
    {
        return "{\"payload\":\"" + p + "\",\"signature\":\"" + s + "\"}";
    };

    // The same payload content, formatted differently and signed as it was.
    const auto reformatted = juce::JSON::toString (validPayload(), false);
    // Guards the re-encoded case: if both texts matched, the original signature would still verify
    // and that case would test nothing.
    ASSERT_NE (reformatted, payloadText);

    // An Ed25519 signature is 64 bytes, so 63 and 65 probe both sides of the exact-length check.
    juce::MemoryBlock shortSignature (signature.getData(), 63);
    auto longSignature = signature;
    longSignature.append ("x", 1);
    auto flipped = signature;
    // Flips one bit of byte 10. Length and base64 form stay valid, so only verification can refuse
    // it.
    static_cast<char*> (flipped.getData())[10] ^= 1;

    // A signed payload of more than 64 KiB is not read.
    auto bigPayload = validPayload();
    // 65536 characters of notes alone push the serialised payload past 65536 bytes, even though it
    // is correctly signed.
    bigPayload.getDynamicObject()->setProperty ("notes", juce::String::repeatedString ("x", 65536));
    const auto bigText = toJson (bigPayload);

    struct Case
    {
        const char* what;
        juce::String text;
        juce::String expected;
    };

    // The second row drops the valid envelope's opening brace and prepends a "note" key. In the
    // line-break row, the JSON escape \n puts a real newline into the decoded string.
    const Case cases[] = {
        { "valid", envelope (payload64, signature64), "ok" },
        { "extra envelope keys ignored", "{\"note\":1," + envelope (payload64, signature64).substring (1), "ok" },
        { "not JSON", "payload", badSignature },
        { "empty document", "", badSignature },
        { "array", "[" + envelope (payload64, signature64) + "]", badSignature },
        { "payload missing", "{\"signature\":\"" + signature64 + "\"}", badSignature },
        { "signature missing", "{\"payload\":\"" + payload64 + "\"}", badSignature },
        { "payload not a string", "{\"payload\":1,\"signature\":\"" + signature64 + "\"}", badSignature },
        { "other key", signedEnvelope (payloadText, otherKey), badSignature },
        { "payload re-encoded", envelope (base64 (reformatted.toRawUTF8(), reformatted.getNumBytesAsUTF8()), signature64), badSignature },
        { "signature of 63 bytes", envelope (payload64, base64 (shortSignature.getData(), 63)), badSignature },
        { "signature of 65 bytes", envelope (payload64, base64 (longSignature.getData(), 65)), badSignature },
        { "signature altered", envelope (payload64, base64 (flipped.getData(), 64)), badSignature },
        { "line break in payload", envelope (payload64.substring (0, 8) + "\\n" + payload64.substring (8), signature64), badSignature },
        { "space in signature", envelope (payload64, signature64.substring (0, 8) + " " + signature64.substring (8)), badSignature },
        { "padding removed", envelope (payload64, signature64.trimCharactersAtEnd ("=")), badSignature },
        { "URL-safe alphabet", envelope (payload64, "-" + signature64.substring (1)), badSignature },
        { "payload over 65536 bytes", signedEnvelope (bigText, key), badSignature },
    };

    // Every case uses a valid configuration and version, so only the envelope decides the message.
    for (const auto& c : cases)
        EXPECT_EQ (messageOf (parseSignedManifest (c.text, "1.2.9", key.publicHex(), false)), c.expected) << c.what;
}

TEST (UpdateManifest, DeeplyNestedEnvelopeIsRefusedWithoutParsing)
{
    // Nested deep enough to exhaust the stack of a recursive parser.
    const auto key = newSigningKey();
    // 131072 opening brackets, none closed. Expecting the signature message shows that the text is
    // refused as an envelope, without overflowing the stack.
    const auto text = juce::String::repeatedString ("[", 131072);

    EXPECT_EQ (messageOf (parseSignedManifest (text, "1.2.9", key.publicHex(), false)), badSignature);
    // 100001 nested objects, each opened by {"a": and none closed.
    EXPECT_EQ (messageOf (parseSignedManifest ("{\"a\":" + juce::String::repeatedString ("{\"a\":", 100000), "1.2.9", key.publicHex(), false)), badSignature);
}

// Each row alters one field of an otherwise valid, correctly signed payload, so the signature
// passes and the payload rules alone decide.
TEST (UpdateManifest, PayloadRules)
{
    const auto key = newSigningKey();

    struct Case
    {
        const char* what;
        std::function<void (juce::DynamicObject&)> change;
        juce::String expected;
    };

    // Schema must be the number 1: the text "1" fails while 1.0 passes. Channel must be exactly
    // lower-case "stable", and version a string of three or four groups. A missing or non-object
    // macos entry gives the installer message rather than incompatibility.
    const Case cases[] = {
        { "schema 2", [] (auto& p)
          { p.setProperty ("schema", 2); },
          incompatible },
        { "schema as text", [] (auto& p)
          { p.setProperty ("schema", "1"); },
          incompatible },
        { "schema missing", [] (auto& p)
          { p.removeProperty ("schema"); },
          incompatible },
        { "schema 1.0", [] (auto& p)
          { p.setProperty ("schema", 1.0); },
          "ok" },
        { "channel in capitals", [] (auto& p)
          { p.setProperty ("channel", "Stable"); },
          incompatible },
        { "channel beta", [] (auto& p)
          { p.setProperty ("channel", "beta"); },
          incompatible },
        { "version 1.2", [] (auto& p)
          { p.setProperty ("version", "1.2"); },
          incompatible },
        { "version 1.2.3.4.5", [] (auto& p)
          { p.setProperty ("version", "1.2.3.4.5"); },
          incompatible },
        { "version as number", [] (auto& p)
          { p.setProperty ("version", 1.3); },
          incompatible },
        { "version missing", [] (auto& p)
          { p.removeProperty ("version"); },
          incompatible },
        { "version with leading zeros", [] (auto& p)
          { p.setProperty ("version", "01.003.0000"); },
          "ok" },
        { "four-group version", [] (auto& p)
          { p.setProperty ("version", "1.3.0.7"); },
          "ok" },
        { "macos missing", [] (auto& p)
          { p.removeProperty ("macos"); },
          unauthorised },
        { "macos not an object", [] (auto& p)
          { p.setProperty ("macos", "x"); },
          unauthorised },
    };

    for (const auto& c : cases)
    {
        auto payload = validPayload();
        c.change (*payload.getDynamicObject());
        EXPECT_EQ (messageOf (parseSignedManifest (signedEnvelope (toJson (payload), key), "1.2.9", key.publicHex(), false)), c.expected) << c.what;
    }

    // Correctly signed texts that are not a JSON object, or are truncated JSON, report
    // incompatibility rather than a bad signature.
    for (const auto* text : { "[]", "\"stable\"", "1", "{\"schema\":1,\"channel\":\"stable\",\"version\":\"1.3.0\"" })
        EXPECT_EQ (messageOf (parseSignedManifest (signedEnvelope (text, key), "1.2.9", key.publicHex(), false)), incompatible) << text;

    // Signed bytes that are not UTF-8 text.
    const char notUtf8[] = { '{', '"', '\xff', '"', ':', '1', '}' };
    // Signs the raw bytes with libsodium directly, so the 0xff byte reaches the parser exactly as
    // signed.
    const auto signature = [&]
    {
        juce::MemoryBlock s (crypto_sign_BYTES);
        crypto_sign_detached (static_cast<unsigned char*> (s.getData()), nullptr, reinterpret_cast<const unsigned char*> (notUtf8), sizeof (notUtf8), key.secretKey);
        return s;
    }();
    const auto text = "{\"payload\":\"" + base64 (notUtf8, sizeof (notUtf8)) + "\",\"signature\":\"" + base64 (signature.getData(), signature.getSize()) + "\"}";
    // The signature verifies, so the refusal comes from reading the payload as UTF-8 text.
    EXPECT_EQ (messageOf (parseSignedManifest (text, "1.2.9", key.publicHex(), false)), incompatible);
}

// Each row replaces the macos url, sha256, size_bytes and filename of a valid payload. A refused
// entry gives the unauthorised message and never an available update.
TEST (UpdateManifest, InstallerRules)
{
    const auto key = newSigningKey();
    const auto host = productPagesHostName();
    // The vendor host with any ":port" suffix of the build setting cut off.
    const auto vendorHost = juce::String (kvl::build::vendorSiteHost).upToFirstOccurrenceOf (":", false, false);
    const auto base = "https://" + host + "/downloads/";

    struct Case
    {
        const char* what;
        juce::var url, sha256, size, filename;
        bool allowLoopback;
        juce::String expected;
    };

    const juce::String name ("KVL-Software-Center-1.3.0.pkg");
    // Four repeats of 16 hex characters give a 64-character lower-case digest.
    const auto digest = juce::String::repeatedString ("0123456789abcdef", 4);

    const Case cases[] = {
        { "valid", base + name, digest, 1234, name, false, "ok" },
        { "size 0", base + name, digest, 0, name, false, unauthorised },
        { "size 1", base + name, digest, 1, name, false, "ok" },
        { "size 750 MiB", base + name, digest, 786432000, name, false, "ok" },
        { "size 750 MiB + 1", base + name, digest, 786432001, name, false, unauthorised },
        { "negative size", base + name, digest, -5, name, false, unauthorised },
        { "size beyond 32 bits", base + name, digest, juce::int64 (1) << 40, name, false, unauthorised },
        { "size as text", base + name, digest, "1234", name, false, unauthorised },
        { "size as fraction", base + name, digest, 1234.5, name, false, unauthorised },
        { "digest in capitals", base + name, digest.toUpperCase(), 1234, name, false, "ok" },
        { "digest of 63", base + name, digest.dropLastCharacters (1), 1234, name, false, unauthorised },
        { "digest of 65", base + name, digest + "0", 1234, name, false, unauthorised },
        { "digest not hex", base + name, digest.dropLastCharacters (1) + "g", 1234, name, false, unauthorised },
        { "filename .PKG", base + "KVL.PKG", digest, 1234, "KVL.PKG", false, "ok" },
        { "filename .PKG, URL .pkg", base + "KVL.pkg", digest, 1234, "KVL.PKG", false, unauthorised },
        { "filename empty", base + name, digest, 1234, "", false, unauthorised },
        { "filename .dmg", base + "KVL.dmg", digest, 1234, "KVL.dmg", false, unauthorised },
        { "filename with ..", base + "a..pkg", digest, 1234, "a..pkg", false, unauthorised },
        { "filename with /", base + "a/b.pkg", digest, 1234, "a/b.pkg", false, unauthorised },
        { "filename with \\", base + "a\\b.pkg", digest, 1234, "a\\b.pkg", false, unauthorised },
        { "filename with :", base + "a:b.pkg", digest, 1234, "a:b.pkg", false, unauthorised },
        { "URL of another file", base + "Other.pkg", digest, 1234, name, false, unauthorised },
        { "URL with query", base + name + "?token=1", digest, 1234, name, false, "ok" },
        { "name only in query", base + "x?f=" + name, digest, 1234, name, false, unauthorised },
        { "URL with #", base + name + "#x", digest, 1234, name, false, unauthorised },
        { "URL with @", "https://user@" + host + "/" + name, digest, 1234, name, false, unauthorised },
        { "vendor site host", "https://" + vendorHost + "/" + name, digest, 1234, name, false, "ok" },
        { "vendor host in capitals", "HTTPS://" + host.toUpperCase() + "/" + name, digest, 1234, name, false, "ok" },
        { "other host", "https://downloads.example.net/" + name, digest, 1234, name, false, unauthorised },
        { "http to the vendor", "http://" + host + "/" + name, digest, 1234, name, false, unauthorised },
        { "http loopback refused", "http://localhost:8080/" + name, digest, 1234, name, false, unauthorised },
        { "http loopback allowed", "http://127.0.0.1:8080/" + name, digest, 1234, name, true, "ok" },
        { "https localhost allowed", "https://localhost/" + name, digest, 1234, name, true, "ok" },
        { "other host with loopback", "http://10.0.0.1/" + name, digest, 1234, name, true, unauthorised },
        { "URL not a string", 5, digest, 1234, name, false, unauthorised },
    };

    for (const auto& c : cases)
    {
        auto payload = validPayload();
        auto& macos = macosOf (payload);
        macos.setProperty ("url", c.url);
        macos.setProperty ("sha256", c.sha256);
        macos.setProperty ("size_bytes", c.size);
        macos.setProperty ("filename", c.filename);

        const auto outcome = parseSignedManifest (signedEnvelope (toJson (payload), key), "1.2.9", key.publicHex(), c.allowLoopback);
        EXPECT_EQ (messageOf (outcome), c.expected) << c.what;
        // An update is available exactly when the entry passes, since 1.3.0 is newer than 1.2.9.
        EXPECT_EQ (outcome.updateAvailable, c.expected == "ok") << c.what;
    }
}

// Checks that the build's local private key seed derives the configured public key, and that a
// manifest signed with it is accepted.
TEST (UpdateManifest, BuildKeyPairSignsWhatTheBuildAccepts)
{
    const juce::File privateKeyFile (KVL_TEST_UPDATE_PRIVATE_KEY_FILE);

    // privateKeyFile is constructed first but only read after this empty-macro check.
    if (juce::String (KVL_TEST_UPDATE_PRIVATE_KEY_FILE).isEmpty())
        GTEST_SKIP() << "this build uses a vendor key";

    ASSERT_TRUE (privateKeyFile.existsAsFile());
    const auto seedHex = privateKeyFile.loadFileAsString().trim();

    unsigned char seed[crypto_sign_SEEDBYTES];
    size_t seedLength = 0;
    // The file holds the seed as hex (trim drops a trailing newline). Decoding must succeed and
    // fill exactly crypto_sign_SEEDBYTES bytes, so a short or long seed fails here.
    ASSERT_EQ (sodium_hex2bin (seed, sizeof (seed), seedHex.toRawUTF8(), seedHex.getNumBytesAsUTF8(), nullptr, &seedLength, nullptr), 0);
    ASSERT_EQ (seedLength, sizeof (seed));

    SigningKey key;
    // Key derivation from a seed is deterministic, so the derived public hex must equal the
    // build's updatePublicKey.
    crypto_sign_seed_keypair (key.publicKey, key.secretKey, seed);
    ASSERT_EQ (key.publicHex(), juce::String (kvl::build::updatePublicKey));

    // Passes the build's key string itself rather than key.publicHex(), so the exact configured
    // value is exercised.
    const auto outcome = parseSignedManifest (signedEnvelope (toJson (validPayload()), key), "1.2.9", kvl::build::updatePublicKey, false);
    EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
}
} // namespace
