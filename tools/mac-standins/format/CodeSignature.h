#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

/** The code signature that the stand-ins' application bundles carry: a seal
    listing the SHA-256 digest of every file of the bundle, signed with
    Ed25519. tools/mac-standins/README.md describes the file. */
namespace kvl::macpkg
{
/** Where a bundle keeps its seal, relative to the bundle folder. */
inline constexpr const char* codeSignaturePath = "Contents/_CodeSignature/KVLSignature";

/** The largest seal that is read at all. */
inline constexpr juce::int64 maximumCodeSignatureSize = 16 * 1024 * 1024;

/** Digests (64 lower-case hex characters) by bundle-relative path. */
using SealedFiles = std::map<std::string, std::string>;

/** The seal's bytes for files, signed with the key made from seedHex. Fails
    for a key that is not 64 hex characters and for a path that a seal
    cannot list (unsafe, with a line break, or the seal itself). */
juce::Result makeCodeSignature (const SealedFiles& files, const juce::String& seedHex, juce::MemoryBlock& seal);

/** Seals every file of bundle and writes the seal into it, replacing an
    earlier one. Symbolic links and other special files are refused. */
juce::Result signBundle (const juce::File& bundle, const juce::String& seedHex);

enum class CodeSignatureState
{
    valid,
    /** Not a folder with a "Contents" folder. */
    notABundle,
    /** No seal. */
    notSigned,
    /** A seal that is damaged, malformed or whose signature does not verify. */
    invalidSignature,
    /** A correctly signed seal that the files no longer match. */
    resourcesModified
};

/** What checkBundleSignature found. */
struct CodeSignatureCheck
{
    CodeSignatureState state = CodeSignatureState::notABundle;

    /** The public key that signed the seal (hex), once the signature verifies. */
    juce::String signerKeyHex;

    /** For resourcesModified: "file added: <path>", "file missing: <path>",
        "file modified: <path>", "not a regular file: <path>". */
    juce::StringArray problems;
};

/** Checks bundle against its seal: the signature, then every file of the
    bundle. Whether the signer is trusted is the caller's question. */
CodeSignatureCheck checkBundleSignature (const juce::File& bundle);
} // namespace kvl::macpkg
