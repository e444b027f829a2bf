/*
 * Reads and writes a single-file archive with this layout: 8 bytes of header magic, a 4-byte
 * manifest length, a JSON manifest, the bytes of each file entry back to back in manifest order,
 * and then a trailer. The trailer holds a magic, the SHA-256 digest of everything before it, a
 * signer public key, an Ed25519 signature and the content length. writeArchive builds the whole
 * file in memory from a Description. readArchive checks the trailer, the digest and the manifest
 * layout, turns file entries into offsets into the payload, and reports the signature result
 * without refusing the archive. unpackArchive plans every entry with PlannedTree before it writes
 * anything, then writes the entries while repeating the checks against the disk, and sets folder
 * modes last. addFolder turns a disk folder into entries.
 */
#include "tools/mac-standins/format/MacArchive.h"

#include "platform/Sha256.h"
#include "tools/mac-standins/format/SigningKeys.h"

#include "platform/ChildPath.h"
#include "platform/UntrustedJson.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kvl::macpkg
{
namespace
{
    constexpr const char* headerMagic = "KVLMAC01";
    constexpr const char* trailerMagic = "KVLEND01";
    // This differs from the code-signature context, so an archive signature never covers the same
    // message bytes as a seal signature.
    constexpr const char* signatureContext = "kvl-macpkg-signature-v1";
    constexpr juce::int64 magicSize = 8;
    // The header is the magic followed by the 32-bit manifest length, which is 12 bytes.
    constexpr juce::int64 headerSize = magicSize + 4;
    // The trailer is magic 8 + digest 32 + public key 32 + signature 64 + int64 content length 8,
    // which is 144 bytes.
    constexpr juce::int64 trailerSize = magicSize + 32 + 32 + 64 + 8;
    // readArchive loads the whole manifest into memory, so its length is capped here before any
    // read.
    constexpr juce::int64 maximumManifestSize = 4 * 1024 * 1024;

    using Digest = platform::Sha256Digest;
    using PublicKey = std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>;
    using Signature = std::array<unsigned char, crypto_sign_BYTES>;

    juce::String kindName (Kind kind)
    {
        // Any kind other than diskImage is named as an installer package. These strings are the
        // manifest's "format" values that parseManifest matches.
        return kind == Kind::diskImage ? "kvl-disk-image" : "kvl-installer-package";
    }

    juce::String typeName (EntryType type)
    {
        // The switch has no default, and file falls out of it to the shared return below.
        switch (type)
        {
            case EntryType::directory:
                return "directory";
            case EntryType::link:
                return "link";
            case EntryType::file:
                break;
        }

        return "file";
    }

    bool parseType (const juce::String& name, EntryType& type)
    {
        // This is the inverse of typeName: it tries each type in turn. An unknown name returns
        // false and leaves type unchanged.
        for (auto candidate : { EntryType::directory, EntryType::file, EntryType::link })
        {
            if (typeName (candidate) == name)
            {
                type = candidate;
                return true;
            }
        }

        return false;
    }

    /** What the signature covers: a fixed context and the content digest. */
    juce::MemoryBlock signedMessage (const Digest& digest)
    {
        // The terminating NUL is included, so the context is separated from the 32 digest bytes.
        juce::MemoryBlock message (signatureContext, strlen (signatureContext) + 1);
        message.append (digest.data(), digest.size());
        return message;
    }

    // Entry order is kept as given, and that order also fixes where each file's bytes sit in the
    // payload. Only files carry "size", and only links carry "target".
    juce::var manifestFor (const Description& description)
    {
        juce::Array<juce::var> entries;

        for (const auto& entry : description.entries)
        {
            auto* item = new juce::DynamicObject();
            item->setProperty ("path", entry.path);
            item->setProperty ("type", typeName (entry.type));
            item->setProperty ("mode", entry.mode);

            if (entry.type == EntryType::file)
                item->setProperty ("size", (juce::int64) entry.data.getSize());

            if (entry.type == EntryType::link)
                item->setProperty ("target", entry.linkTarget);

            entries.add (juce::var (item));
        }

        auto* manifest = new juce::DynamicObject();
        manifest->setProperty ("format", kindName (description.kind));
        manifest->setProperty ("formatVersion", 1);
        manifest->setProperty ("identifier", description.identifier);
        manifest->setProperty ("version", description.version);
        manifest->setProperty ("title", description.title);
        manifest->setProperty ("entries", entries);
        return juce::var (manifest);
    }

    bool readExactly (juce::InputStream& in, void* target, int size)
    {
        // A short read counts as failure. Callers use this for fixed-size fields.
        return in.read (target, size) == size;
    }

    juce::Result parseManifest (const juce::String& text, juce::int64 payloadStart, juce::int64 payloadSize, Archive& archive)
    {
        // A manifest is an object of entry objects; anything deeper is not one.
        const auto manifest = kvl::platform::parseUntrustedJson (text, 4);

        if (! manifest.isObject())
            return juce::Result::fail ("the manifest is not a JSON object");

        // The format string decides the kind. Any other string fails the whole parse.
        const auto format = manifest["format"].toString();

        if (format == kindName (Kind::installerPackage))
            archive.kind = Kind::installerPackage;
        else if (format == kindName (Kind::diskImage))
            archive.kind = Kind::diskImage;
        else
            return juce::Result::fail ("unknown archive format \"" + format + "\"");

        // A missing or non-numeric formatVersion converts to 0 and is refused.
        if ((int) manifest["formatVersion"] != 1)
            return juce::Result::fail ("unsupported format version");

        archive.identifier = manifest["identifier"].toString();
        archive.version = manifest["version"].toString();
        archive.title = manifest["title"].toString();

        const auto* entries = manifest["entries"].getArray();

        if (entries == nullptr)
            return juce::Result::fail ("the manifest has no entry list");

        // File entries consume consecutive spans of the payload in manifest order. For example,
        // with payloadStart 112 and sizes 10 and 5, the offsets are 112 and 122, and the final
        // offset of 127 must equal the payload's end.
        auto offset = payloadStart;

        for (const auto& item : *entries)
        {
            EntryInfo entry;
            entry.path = item["path"].toString();
            // Only the permission bits 0777 are kept, so setuid, setgid or sticky bits in a
            // manifest never reach fchmod or chmod.
            entry.mode = (int) item["mode"] & 0777;
            entry.linkTarget = item["target"].toString();

            if (! parseType (item["type"].toString(), entry.type))
                return juce::Result::fail ("entry \"" + entry.path + "\" has an unknown type");

            if (entry.type == EntryType::file)
            {
                entry.size = (juce::int64) item["size"];

                // The size is compared with the room left rather than added to offset, so a huge
                // size is refused instead of overflowing. Negative sizes are refused.
                if (entry.size < 0 || entry.size > payloadStart + payloadSize - offset)
                    return juce::Result::fail ("entry \"" + entry.path + "\" runs past the payload");

                entry.offset = offset;
                offset += entry.size;
            }

            archive.entries.push_back (entry);
        }

        // Bytes left over after the last file, or missing before it, both fail. Entry paths are
        // not checked here; unpackArchive checks them.
        if (offset != payloadStart + payloadSize)
            return juce::Result::fail ("the payload does not match the manifest");

        return juce::Result::ok();
    }

    /** What a path holds, a symbolic link not followed. */
    enum class Found
    {
        nothing,
        folder,
        regularFile,
        link,
        other
    };

    // Any lstat failure, not only a missing path, is reported as nothing.
    Found foundOnDisk (const juce::File& file)
    {
        struct stat info
        {
        };

        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return Found::nothing;

        if (S_ISLNK (info.st_mode))
            return Found::link;

        if (S_ISDIR (info.st_mode))
            return Found::folder;

        return S_ISREG (info.st_mode) ? Found::regularFile : Found::other;
    }

    /** A folder on the way to an entry is created when missing, and must
        never be a link that would carry the entry elsewhere. */
    juce::Result checkParent (const juce::File& folder, Found found)
    {
        // A missing folder passes because prepareParents creates it later. An existing folder
        // passes as it is.
        if (found == Found::link)
            return juce::Result::fail (folder.getFullPathName() + " is a symbolic link");

        if (found != Found::nothing && found != Found::folder)
            return juce::Result::fail (folder.getFullPathName() + " is not a folder");

        return juce::Result::ok();
    }

    /** What an entry may meet at its own path: a folder joins a folder, a
        file replaces a regular file, a link needs the place free. */
    juce::Result checkTarget (const EntryInfo& entry, const juce::File& target, Found found)
    {
        // A free path suits every entry type.
        if (found == Found::nothing)
            return juce::Result::ok();

        // A link is never created over anything that exists, including another link.
        if (entry.type == EntryType::link)
            return juce::Result::fail ("cannot create the link " + target.getFullPathName() + ": the path exists");

        if (found == Found::link)
            return juce::Result::fail (target.getFullPathName() + " is a symbolic link");

        // An existing folder is kept, and its contents outside the archive are left alone.
        if (entry.type == EntryType::directory && found != Found::folder)
            return juce::Result::fail (target.getFullPathName() + " exists and is not a folder");

        // The file's contents are replaced through O_TRUNC in writeFile.
        if (entry.type == EntryType::file && found != Found::regularFile)
            return juce::Result::fail (target.getFullPathName() + " exists and is not a regular file");

        return juce::Result::ok();
    }

    /** What an entry leaves at its path once written. */
    Found madeBy (EntryType type)
    {
        // This mirrors typeName: file is handled after the switch.
        switch (type)
        {
            case EntryType::directory:
                return Found::folder;
            case EntryType::link:
                return Found::link;
            case EntryType::file:
                break;
        }

        return Found::regularFile;
    }

    /** The tree below a destination as the entries checked so far would
        leave it, so that every entry is checked before the first one is
        written: an entry meets what an earlier entry makes, or else what is
        on disk. */
    class PlannedTree
    {
    public:
        explicit PlannedTree (const juce::File& destinationToUse)
            : destination (destinationToUse)
        {
        }

        // For "a/b/c", the parents "a" and "a/b" are checked and planned as folders, then "a/b/c"
        // is checked as the entry itself.
        juce::Result add (const EntryInfo& entry)
        {
            const auto parts = juce::StringArray::fromTokens (entry.path, "/", {});
            juce::String path;

            for (int i = 0; i < parts.size() - 1; ++i)
            {
                path += (i == 0 ? "" : "/") + parts[i];

                if (const auto checked = checkParent (kvl::platform::childPath (destination, path), foundAt (path)); checked.failed())
                    return checked;

                // Recording the folder lets later entries below it pass. A later file or link
                // entry at "a" then fails checkTarget against this planned folder.
                planned[path] = Found::folder;
            }

            if (const auto checked = checkTarget (entry, kvl::platform::childPath (destination, entry.path), foundAt (entry.path)); checked.failed())
                return checked;

            // A later entry at the same path meets this result. For example, a second file at one
            // path passes, while a link after a file fails.
            planned[entry.path] = madeBy (entry.type);
            return juce::Result::ok();
        }

    private:
        Found foundAt (const juce::String& path) const
        {
            const auto known = planned.find (path);
            // A planned state takes precedence over the disk, and the disk is consulted only for
            // paths no earlier entry touched.
            return known != planned.end() ? known->second : foundOnDisk (kvl::platform::childPath (destination, path));
        }

        const juce::File destination;
        std::map<juce::String, Found> planned;
    };

    /** Creates the folders above relativePath inside destination. */
    juce::Result prepareParents (const juce::File& destination, const juce::String& relativePath)
    {
        // The last token is the entry itself, so only its parent folders remain to be created.
        auto parts = juce::StringArray::fromTokens (relativePath, "/", {});
        parts.remove (parts.size() - 1);
        auto current = destination;

        for (const auto& part : parts)
        {
            current = kvl::platform::childPath (current, part);
            const auto found = foundOnDisk (current);

            if (const auto checked = checkParent (current, found); checked.failed())
                return checked;

            // Missing folders are created with mode 0755, and existing folders are kept. With the
            // check just above, no link is ever walked through.
            if (found == Found::nothing && ::mkdir (current.getFullPathName().toRawUTF8(), 0755) != 0)
                return juce::Result::fail ("cannot create " + current.getFullPathName());
        }

        return juce::Result::ok();
    }

    juce::Result writeFile (juce::FileInputStream& in, const EntryInfo& entry, const juce::File& target)
    {
        // No following a link that appeared since the check.
        const auto fd = ::open (target.getFullPathName().toRawUTF8(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                0600);

        if (fd < 0)
            return juce::Result::fail ("cannot write " + target.getFullPathName());

        std::array<char, 65536> buffer {};
        // The file offset comes from parseManifest and is an offset into the archive file itself.
        auto ok = in.setPosition (entry.offset);

        for (juce::int64 done = 0; ok && done < entry.size;)
        {
            // The data is copied in chunks of at most 64 KiB. For example, a 100,000-byte entry
            // takes one 65,536-byte chunk and one 34,464-byte chunk.
            const auto wanted = (int) juce::jmin ((juce::int64) buffer.size(), entry.size - done);
            // A short read or a short write ends the loop with ok false.
            ok = in.read (buffer.data(), wanted) == wanted && ::write (fd, buffer.data(), (size_t) wanted) == wanted;
            done += wanted;
        }

        // fchmod and close run even after a failed copy, so the descriptor is always closed. Their
        // results are combined with ok.
        ok = ::fchmod (fd, (mode_t) entry.mode) == 0 && ok;
        ok = ::close (fd) == 0 && ok;
        return ok ? juce::Result::ok() : juce::Result::fail ("cannot write " + target.getFullPathName());
    }

    /** Writes one entry, checking again what unpackArchive checked
        beforehand, in case the tree changed in between. */
    juce::Result writeEntry (juce::FileInputStream& in, const EntryInfo& entry, const juce::File& destination)
    {
        // prepareParents repeats the parent checks and creates the missing folders.
        if (const auto parents = prepareParents (destination, entry.path); parents.failed())
            return parents;

        const auto target = kvl::platform::childPath (destination, entry.path);
        const auto found = foundOnDisk (target);

        if (const auto checked = checkTarget (entry, target, found); checked.failed())
            return checked;

        const auto path = target.getFullPathName().toStdString();

        switch (entry.type)
        {
            case EntryType::directory:
                // An existing folder is accepted as it is. unpackArchive sets its mode at the end.
                if (found == Found::nothing && ::mkdir (path.c_str(), 0755) != 0)
                    return juce::Result::fail ("cannot create " + target.getFullPathName());

                return juce::Result::ok();

            case EntryType::link:
                // The link's target text is stored exactly as the manifest gives it.
                if (::symlink (entry.linkTarget.toRawUTF8(), path.c_str()) != 0)
                    return juce::Result::fail ("cannot create the link " + target.getFullPathName());

                return juce::Result::ok();

            case EntryType::file:
                break;
        }

        return writeFile (in, entry, target);
    }
} // namespace

//==============================================================================
juce::String extensionFor (Kind kind)
{
    return kind == Kind::diskImage ? "dmg" : "pkg";
}

bool isSafeEntryPath (const juce::String& path)
{
    // Empty paths, absolute paths and paths containing a backslash are refused before the path is
    // split.
    if (path.isEmpty() || path.startsWithChar ('/') || path.containsChar ('\\'))
        return false;

    // Any empty, "." or ".." part is refused. For example, "Contents/../x" fails.
    for (const auto& part : juce::StringArray::fromTokens (path, "/", {}))
        if (part.isEmpty() || part == "." || part == "..")
            return false;

    return true;
}

juce::Result addFolder (const juce::File& folder, const juce::String& prefix, std::vector<Entry>& entries)
{
    // Children are sorted so that the same folder always produces the same entry order, and
    // therefore the same archive bytes.
    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    children.sort();

    for (const auto& child : children)
    {
        Entry entry;
        entry.path = prefix.isEmpty() ? child.getFileName() : prefix + "/" + child.getFileName();

        struct stat info
        {
        };

        if (::lstat (child.getFullPathName().toRawUTF8(), &info) != 0)
            return juce::Result::fail ("cannot read " + child.getFullPathName());

        // Only the permission bits are kept, matching the mask parseManifest applies.
        entry.mode = (int) (info.st_mode & 0777);

        if (S_ISLNK (info.st_mode))
        {
            std::array<char, 4096> target {};
            // readlink does not terminate the text with a NUL, so the returned length is used to
            // build the string.
            const auto length = ::readlink (child.getFullPathName().toRawUTF8(), target.data(), target.size() - 1);

            if (length < 0)
                return juce::Result::fail ("cannot read the link " + child.getFullPathName());

            entry.type = EntryType::link;
            entry.linkTarget = juce::String::fromUTF8 (target.data(), (int) length);
            entries.push_back (entry);
        }
        else if (S_ISDIR (info.st_mode))
        {
            entry.type = EntryType::directory;
            // The folder's entry comes before its contents, so unpacking creates a folder before
            // anything inside it.
            entries.push_back (entry);

            if (const auto added = addFolder (child, entry.path, entries); added.failed())
                return added;
        }
        else
        {
            // Anything that is neither a link nor a folder is read in as file data.
            if (! child.loadFileAsData (entry.data))
                return juce::Result::fail ("cannot read " + child.getFullPathName());

            entries.push_back (std::move (entry));
        }
    }

    return juce::Result::ok();
}

juce::Result writeArchive (const Description& description, const juce::File& target, const juce::String& seedHex)
{
    if (sodium_init() < 0)
        return juce::Result::fail ("the crypto library cannot start");

    const auto manifest = juce::JSON::toString (manifestFor (description), true).toStdString();
    juce::MemoryOutputStream out;
    out.write (headerMagic, (size_t) magicSize);
    // The manifest length is written as 32 bits, and readArchive reads it back as unsigned.
    out.writeInt ((int) manifest.size());
    out.write (manifest.data(), manifest.size());

    // The payload follows the same entry order as manifestFor, which is the order parseManifest's
    // offset walk relies on.
    for (const auto& entry : description.entries)
        if (entry.type == EntryType::file)
            out.write (entry.data.getData(), entry.data.getSize());

    const auto contentSize = (juce::int64) out.getDataSize();
    Digest digest {};
    // The digest covers the header, the manifest and the payload: everything that comes before the
    // trailer.
    crypto_hash_sha256 (digest.data(), static_cast<const unsigned char*> (out.getData()), (unsigned long long) contentSize);

    PublicKey publicKey {};
    Signature signature {};

    if (seedHex.isNotEmpty())
    {
        SigningKey key;
        juce::MemoryBlock signatureBytes;

        // Any failure here is reported as a malformed key.
        if (signingKeyFromSeed (seedHex, key).failed() || signDetached (seedHex, signedMessage (digest), signatureBytes).failed()
            || ! fromHex (key.publicKeyHex, publicKey.data(), publicKey.size()))
            return juce::Result::fail ("the signing key is not 64 hexadecimal characters");

        // The detached signature's 64 bytes are copied into the fixed-size trailer field.
        signatureBytes.copyTo (signature.data(), 0, signature.size());
    }

    out.write (trailerMagic, (size_t) magicSize);
    out.write (digest.data(), digest.size());
    out.write (publicKey.data(), publicKey.size());
    out.write (signature.data(), signature.size());
    // The stored content length lets readArchive detect whether bytes were added to or removed
    // from the file.
    out.writeInt64 (contentSize);

    if (! target.replaceWithData (out.getData(), out.getDataSize()))
        return juce::Result::fail ("cannot write " + target.getFullPathName());

    return juce::Result::ok();
}

juce::Result readArchive (const juce::File& file, Archive& archive)
{
    // The archive is reset first, so a failed read leaves an empty Archive rather than a partly
    // filled one.
    archive = {};

    if (sodium_init() < 0)
        return juce::Result::fail ("the crypto library cannot start");

    juce::FileInputStream in (file);

    if (! in.openedOk() || file.isDirectory())
        return juce::Result::fail ("cannot open " + file.getFullPathName());

    const auto length = in.getTotalLength();
    // The trailer is found from the end of the file. For example, a 1,000-byte file has its
    // trailer starting at byte 856.
    const auto contentSize = length - trailerSize;
    std::array<char, magicSize> magic {};

    // The smallest acceptable file is a 12-byte header plus a 144-byte trailer, which is 156
    // bytes.
    if (length < headerSize + trailerSize || ! readExactly (in, magic.data(), (int) magicSize)
        || memcmp (magic.data(), headerMagic, magic.size()) != 0)
        return juce::Result::fail ("not an archive of this kind");

    Digest storedDigest {};
    PublicKey publicKey {};
    Signature signature {};

    // The stored length must equal the length computed from the file size.
    if (! in.setPosition (contentSize) || ! readExactly (in, magic.data(), (int) magicSize)
        || memcmp (magic.data(), trailerMagic, magic.size()) != 0
        || ! readExactly (in, storedDigest.data(), (int) storedDigest.size())
        || ! readExactly (in, publicKey.data(), (int) publicKey.size())
        || ! readExactly (in, signature.data(), (int) signature.size())
        || in.readInt64() != contentSize)
        return juce::Result::fail ("the archive's trailer is damaged");

    if (! in.setPosition (0))
        return juce::Result::fail ("cannot read " + file.getFullPathName());

    // The digest is recomputed from byte 0 over the content only. sodium_memcmp compares it with
    // the stored digest in constant time.
    const auto digest = platform::sha256Of (in, contentSize);

    if (! digest.has_value() || sodium_memcmp (digest->data(), storedDigest.data(), storedDigest.size()) != 0)
        return juce::Result::fail ("the archive's content does not match its digest");

    if (! in.setPosition (magicSize))
        return juce::Result::fail ("cannot read " + file.getFullPathName());

    // The length is read as unsigned, so a negative int becomes a large value and fails the limit
    // check. For example, 0xFFFFFFFF becomes 4294967295.
    const auto manifestSize = (juce::int64) (juce::uint32) in.readInt();

    // The manifest must fit both the 4 MiB cap and the content before the trailer.
    if (manifestSize > maximumManifestSize || headerSize + manifestSize > contentSize)
        return juce::Result::fail ("the manifest does not fit the archive");

    juce::MemoryBlock manifest;

    if (in.readIntoMemoryBlock (manifest, (ssize_t) manifestSize) != (size_t) manifestSize)
        return juce::Result::fail ("cannot read the manifest");

    const auto payloadStart = headerSize + manifestSize;

    juce::String manifestText;

    if (! kvl::platform::textFromUtf8 (manifest.getData(), manifest.getSize(), manifestText))
        return juce::Result::fail ("the manifest is not UTF-8 text");

    // The payload is everything between the end of the manifest and the trailer.
    if (const auto parsed = parseManifest (manifestText, payloadStart, contentSize - payloadStart, archive); parsed.failed())
        return parsed;

    // Only a non-zero key field is read as a signer. A bad signature is recorded in signatureValid
    // and does not cause failure; acting on it is left to the caller.
    if (! sodium_is_zero (publicKey.data(), publicKey.size()))
    {
        archive.signerKeyHex = toHex (publicKey.data(), publicKey.size());
        archive.signatureValid = verifyDetached (publicKey.data(), signature.data(), signedMessage (*digest));
    }

    return juce::Result::ok();
}

// The entry offsets must come from readArchive on this same file. The archive's entries are
// expected to list each folder before its contents, as addFolder does, so the reverse pass below
// sets inner folder modes before outer ones.
juce::Result unpackArchive (const juce::File& file, const Archive& archive, const juce::File& destination, bool allowLinks)
{
    // Everything that can be known to fail fails here, before the first
    // write, so a refused archive leaves nothing half written.
    PlannedTree planned (destination);

    for (const auto& entry : archive.entries)
    {
        // Each path is checked before anything is planned. A path the planner would join onto
        // destination could otherwise escape it.
        if (! isSafeEntryPath (entry.path))
            return juce::Result::fail ("the entry \"" + entry.path + "\" points outside the target");

        if (entry.type == EntryType::link && ! allowLinks)
            return juce::Result::fail ("the entry \"" + entry.path + "\" is a symbolic link");

        if (const auto checked = planned.add (entry); checked.failed())
            return checked;
    }

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return juce::Result::fail ("cannot open " + file.getFullPathName());

    // The first failing entry stops the loop, and entries written before it stay on disk.
    for (const auto& entry : archive.entries)
        if (const auto written = writeEntry (in, entry, destination); written.failed())
            return written;

    // Folder modes last, so a read-only folder does not block its own content.
    for (auto it = archive.entries.rbegin(); it != archive.entries.rend(); ++it)
        if (it->type == EntryType::directory)
            ::chmod (kvl::platform::childPath (destination, it->path).getFullPathName().toRawUTF8(), (mode_t) it->mode);

    return juce::Result::ok();
}
} // namespace kvl::macpkg
