#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The one container behind the stand-ins' installer packages (".pkg",
    ".mpkg") and read-only disk images (".dmg"): a JSON manifest, the file
    contents, and a trailer with a SHA-256 digest and an optional detached
    Ed25519 signature. tools/mac-standins/README.md describes the layout. */
namespace kvl::macpkg
{
enum class Kind
{
    installerPackage,
    diskImage
};

enum class EntryType
{
    directory,
    file,
    link
};

/** One item of an archive being written. */
struct Entry
{
    /** Relative "/"-separated path inside the payload or volume. */
    juce::String path;
    EntryType type = EntryType::file;
    /** Permission bits (0644, 0755, ...). */
    int mode = 0644;
    juce::MemoryBlock data;
    juce::String linkTarget;
};

/** Everything an archive holds. */
struct Description
{
    Kind kind = Kind::installerPackage;
    /** Package identifier, e.g. "com.tavrin.pkg.velmira"; empty for disk images. */
    juce::String identifier;
    juce::String version;
    /** Package title, or the volume name of a disk image. */
    juce::String title;
    std::vector<Entry> entries;
};

/** One item of an archive being read; the data stays in the file. */
struct EntryInfo
{
    juce::String path;
    EntryType type = EntryType::file;
    int mode = 0644;
    juce::int64 size = 0;
    juce::int64 offset = 0;
    juce::String linkTarget;
};

/** An archive as read back, its digest already checked. */
struct Archive
{
    Kind kind = Kind::installerPackage;
    juce::String identifier, version, title;
    std::vector<EntryInfo> entries;
    /** The public key that signed it (hex); empty when unsigned. */
    juce::String signerKeyHex;
    /** True when the signature verifies with signerKeyHex. */
    bool signatureValid = false;
};

/** Adds a folder's tree to entries, under prefix (may be empty); symbolic
    links become link entries and are not followed. */
juce::Result addFolder (const juce::File& folder, const juce::String& prefix, std::vector<Entry>& entries);

/** Writes an archive; seedHex is a signing key's seed, or empty for an
    unsigned archive. Entry paths are written as given, unchecked. */
juce::Result writeArchive (const Description& description, const juce::File& target, const juce::String& seedHex);

/** Reads an archive's manifest and checks its structure and digest. */
juce::Result readArchive (const juce::File& file, Archive& archive);

/** True for a relative path that stays inside where it is unpacked: no
    leading "/", no "\\", no empty, "." or ".." component. */
bool isSafeEntryPath (const juce::String& path);

/** Writes an archive's entries below destination, which must exist.
    Every entry is checked before the first is written: a safe path, no
    folder on the way that is a symbolic link or not a folder, nothing of
    another kind at its own path (a file replaces only a regular file, a
    link needs a free place). Link entries are refused unless allowLinks. */
juce::Result unpackArchive (const juce::File& file, const Archive& archive, const juce::File& destination, bool allowLinks);

/** "pkg" or "dmg" style file extension of a kind, without the dot. */
juce::String extensionFor (Kind kind);
} // namespace kvl::macpkg
