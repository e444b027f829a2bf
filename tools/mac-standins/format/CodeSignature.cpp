/*
 * Builds, writes and checks a text seal for a bundle folder. The seal has four header lines
 * (format line, signer public key in hex, signature in hex, blank line) followed by a listing of
 * "<digest> <path>" lines in ascending path order. signBundle walks the bundle with contentsOf,
 * hashes each regular file with SHA-256 and passes the digests to makeCodeSignature, which signs
 * the listing behind a fixed context and writes the result under codeSignaturePath.
 * checkBundleSignature reads that seal back, verifies the signature before it parses the listing,
 * then compares the listing with a fresh walk to report added, missing, modified and non-regular
 * files. The seal's own path is kept out of both the listing and the walk, so writing the seal
 * does not change what it covers.
 */
#include "tools/mac-standins/format/CodeSignature.h"

#include "platform/Sha256.h"
#include "tools/mac-standins/format/MacArchive.h"
#include "tools/mac-standins/format/SigningKeys.h"

#include <array>
#include <sys/stat.h>
#include <vector>

namespace kvl::macpkg
{
namespace
{
    // splitSeal accepts a seal only if its first line matches this text exactly.
    constexpr const char* formatLine = "kvl-code-signature 1";
    // This differs from the archive context in MacArchive.cpp from its fifth character, so a
    // code-signature message and an archive message never share the same bytes.
    constexpr const char* signatureContext = "kvl-code-signature-v1";
    // A SHA-256 digest is 32 bytes, which is 64 hex characters.
    constexpr size_t digestHexLength = 64;
    // These are the Ed25519 sizes. splitSeal doubles them to get the hex lengths it expects: 64
    // for the key and 128 for the signature.
    constexpr size_t publicKeyBytes = 32;
    constexpr size_t signatureBytes = 64;

    /** What a signature covers: a fixed context and the listing's bytes. */
    juce::MemoryBlock signedMessage (const std::string& listing)
    {
        // The length includes the terminating NUL, so the context and the listing are separated by
        // a zero byte inside the signed message.
        juce::MemoryBlock message (signatureContext, strlen (signatureContext) + 1);
        message.append (listing.data(), listing.size());
        return message;
    }

    // Upper-case digits are refused so that each digest has exactly one spelling. A listing
    // compared as text would otherwise report "ABC…" and "abc…" as different digests.
    bool isLowerHex (const std::string& text, size_t length)
    {
        return text.size() == length && text.find_first_not_of ("0123456789abcdef") == std::string::npos;
    }

    /** A path a listing line can carry and that stays inside the bundle. */
    bool isListablePath (const std::string& path)
    {
        // Every byte below 0x20 is refused, including '\n'. A path containing a line break would
        // split its listing line in two.
        for (const auto c : path)
            if (static_cast<unsigned char> (c) < 0x20)
                return false;

        // The path must be valid UTF-8 and must pass isSafeEntryPath (no leading '/', no
        // backslash, no empty, "." or ".." part). The seal itself can never be listed.
        return juce::CharPointer_UTF8::isValidString (path.c_str(), (int) path.size())
               && isSafeEntryPath (juce::String::fromUTF8 (path.c_str(), (int) path.size()))
               && path != codeSignaturePath;
    }

    /** The bundle's files by bundle-relative path, without the seal; links
        and other special files go to others. Links are never followed. */
    struct BundleContents
    {
        // A std::map keyed by path iterates in the same ascending order that parseListing
        // requires. The listing built from it is therefore already sorted.
        std::map<std::string, juce::File> files;
        // This holds the paths of links, devices, sockets and anything lstat could not read.
        // signBundle refuses if this is non-empty, and checkBundleSignature reports each one.
        std::vector<std::string> others;
    };

    // This is a depth-first walk that uses an explicit stack instead of recursion. Each popped
    // folder is listed one level deep, and its subfolders are pushed back onto the stack.
    BundleContents contentsOf (const juce::File& bundle)
    {
        BundleContents contents;
        // The root starts with an empty prefix so that top-level children get bare names such as
        // "Contents".
        std::vector<std::pair<juce::File, std::string>> pending { { bundle, {} } };

        while (! pending.empty())
        {
            const auto [folder, prefix] = pending.back();
            pending.pop_back();

            for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            {
                const auto name = child.getFileName().toStdString();
                // For example, prefix "Contents" and child "Info.plist" give
                // "Contents/Info.plist".
                const auto path = prefix.empty() ? name : prefix + "/" + name;
                struct stat info
                {
                };

                // lstat, not stat, is used so a symbolic link is classified as a link rather than
                // as whatever it points to. A failed lstat counts the path as an other.
                if (::lstat (child.getFullPathName().toRawUTF8(), &info) != 0)
                    contents.others.push_back (path);
                else if (S_ISDIR (info.st_mode))
                    pending.emplace_back (child, path);
                else if (S_ISREG (info.st_mode))
                {
                    // The seal is skipped so that signing, and a later check, never cover their
                    // own output file.
                    if (path != codeSignaturePath)
                        contents.files.emplace (path, child);
                }
                else
                    contents.others.push_back (path);
            }
        }

        return contents;
    }

    /** The header and listing of a seal, split and checked; false for
        anything that is not exactly the written form. */
    bool splitSeal (const std::string& seal, std::string& signerHex, std::string& signatureHex, std::string& listing)
    {
        std::vector<std::string> header;
        size_t position = 0;

        // The header is exactly four lines, each ending in '\n'. A seal with fewer line breaks
        // fails here.
        while (header.size() < 4)
        {
            const auto end = seal.find ('\n', position);

            if (end == std::string::npos)
                return false;

            header.push_back (seal.substr (position, end - position));
            position = end + 1;
        }

        const std::string signerPrefix = "signer ", signaturePrefix = "signature ";

        // rfind(prefix, 0) == 0 is a starts-with test. The fourth line must be empty: it is the
        // blank separator that makeCodeSignature writes.
        if (header[0] != formatLine || header[1].rfind (signerPrefix, 0) != 0
            || header[2].rfind (signaturePrefix, 0) != 0 || ! header[3].empty())
            return false;

        signerHex = header[1].substr (signerPrefix.size());
        signatureHex = header[2].substr (signaturePrefix.size());
        // The listing is kept as raw bytes, because the signature is checked over exactly these
        // bytes before anything in them is parsed.
        listing = seal.substr (position);
        return isLowerHex (signerHex, publicKeyBytes * 2) && isLowerHex (signatureHex, signatureBytes * 2);
    }

    /** The listing's lines "<digest> <path>", in strictly ascending path
        order; false for any line out of that form. */
    bool parseListing (const std::string& listing, SealedFiles& files)
    {
        // Every line, including the last, must end in '\n'. An empty listing yields an empty map
        // and succeeds.
        size_t position = 0;

        while (position < listing.size())
        {
            const auto end = listing.find ('\n', position);

            if (end == std::string::npos)
                return false;

            const auto line = listing.substr (position, end - position);
            position = end + 1;

            // The shortest valid line is 64 digest characters, one space and a one-character path,
            // which is 66 characters.
            if (line.size() < digestHexLength + 2 || line[digestHexLength] != ' ')
                return false;

            const auto digest = line.substr (0, digestHexLength);
            const auto path = line.substr (digestHexLength + 1);

            // Each path must sort strictly after the previous one, which rejects both duplicates
            // and unsorted lines. For example, "b" after "a" passes, but "a" after "b" or "a"
            // twice fails.
            if (! isLowerHex (digest, digestHexLength) || ! isListablePath (path)
                || (! files.empty() && ! (files.rbegin()->first < path)))
                return false;

            files.emplace (path, digest);
        }

        return true;
    }

    // The size limit is checked before anything is loaded, so an oversized file is never read into
    // memory. A short read counts as failure.
    bool readSeal (const juce::File& file, std::string& seal)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk() || in.getTotalLength() > maximumCodeSignatureSize)
            return false;

        juce::MemoryBlock bytes;
        const auto length = in.getTotalLength();

        if (in.readIntoMemoryBlock (bytes, (ssize_t) length) != (size_t) length)
            return false;

        seal.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
        return true;
    }
} // namespace

// Each entry is checked by the same rules that parseListing applies, so any seal made here parses
// again. The map's order makes the listing sorted.
juce::Result makeCodeSignature (const SealedFiles& files, const juce::String& seedHex, juce::MemoryBlock& seal)
{
    std::string listing;

    for (const auto& [path, digest] : files)
    {
        if (! isListablePath (path))
            return juce::Result::fail ("the file \"" + juce::String::fromUTF8 (path.c_str(), (int) path.size()) + "\" cannot be sealed");

        if (! isLowerHex (digest, digestHexLength))
            return juce::Result::fail ("the digest of \"" + juce::String::fromUTF8 (path.c_str(), (int) path.size()) + "\" is not 64 lower-case hex characters");

        listing += digest + " " + path + "\n";
    }

    SigningKey key;
    juce::MemoryBlock signature;

    // The derived key is used only for its public key hex in the header. signDetached receives the
    // seed itself.
    if (const auto made = signingKeyFromSeed (seedHex, key); made.failed())
        return made;

    if (const auto signedListing = signDetached (seedHex, signedMessage (listing), signature); signedListing.failed())
        return signedListing;

    // The header ends in "\n\n": the second line break produces the empty fourth line that
    // splitSeal requires.
    const auto text = juce::String (formatLine) + "\nsigner " + key.publicKeyHex
                      + "\nsignature " + toHex (signature.getData(), signature.getSize()) + "\n\n";

    // reset discards whatever the caller's block held, so seal contains only this header and
    // listing.
    seal.reset();
    seal.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    seal.append (listing.data(), listing.size());
    return juce::Result::ok();
}

juce::Result signBundle (const juce::File& bundle, const juce::String& seedHex)
{
    // The bundle needs only a Contents folder here. Info.plist and the other contents are not
    // checked.
    if (! bundle.getChildFile ("Contents").isDirectory())
        return juce::Result::fail (bundle.getFullPathName() + " is not a bundle (no Contents folder)");

    const auto contents = contentsOf (bundle);

    // The bundle is refused before any file is hashed, and the error names only the first
    // offending path.
    if (! contents.others.empty())
        return juce::Result::fail ("the bundle holds a link or special file: " + juce::String (contents.others.front()));

    SealedFiles files;

    for (const auto& [path, file] : contents.files)
    {
        const auto digest = platform::sha256HexOfFile (file);

        // An empty digest string is taken to mean the file could not be read.
        if (digest.isEmpty())
            return juce::Result::fail ("cannot read " + file.getFullPathName());

        files.emplace (path, digest.toStdString());
    }

    juce::MemoryBlock seal;

    if (const auto made = makeCodeSignature (files, seedHex, seal); made.failed())
        return made;

    const auto sealFile = bundle.getChildFile (codeSignaturePath);

    // The _CodeSignature folder is created if it is missing. replaceWithData overwrites any
    // earlier seal.
    if (sealFile.getParentDirectory().createDirectory().failed() || ! sealFile.replaceWithData (seal.getData(), seal.getSize()))
        return juce::Result::fail ("cannot write " + sealFile.getFullPathName());

    return juce::Result::ok();
}

// check starts as notABundle, which is what the first early return reports.
CodeSignatureCheck checkBundleSignature (const juce::File& bundle)
{
    CodeSignatureCheck check;
    struct stat info
    {
    };

    if (! bundle.isDirectory() || ! bundle.getChildFile ("Contents").isDirectory())
        return check;

    const auto sealFile = bundle.getChildFile (codeSignaturePath);

    // lstat does not follow a link at the seal path. Any existing object makes the bundle count as
    // signed; a non-regular one fails below as invalid.
    if (::lstat (sealFile.getFullPathName().toRawUTF8(), &info) != 0)
    {
        check.state = CodeSignatureState::notSigned;
        return check;
    }

    // This is set before the seal checks, so every early return from the chain below reports
    // invalidSignature.
    check.state = CodeSignatureState::invalidSignature;
    std::string seal, signerHex, signatureHex, listing;
    std::array<unsigned char, publicKeyBytes> publicKey {};
    std::array<unsigned char, signatureBytes> signature {};
    SealedFiles sealed;

    // The signature is verified over the raw listing before parseListing runs, so only signed
    // bytes are parsed. The chain stops at the first failing step.
    if (! S_ISREG (info.st_mode) || ! readSeal (sealFile, seal) || ! splitSeal (seal, signerHex, signatureHex, listing)
        || ! fromHex (signerHex, publicKey.data(), publicKey.size())
        || ! fromHex (signatureHex, signature.data(), signature.size())
        || ! verifyDetached (publicKey.data(), signature.data(), signedMessage (listing))
        || ! parseListing (listing, sealed))
        return check;

    // The signer key is recorded only after the seal has both verified and parsed.
    check.signerKeyHex = signerHex;
    const auto contents = contentsOf (bundle);

    // Links and special files count as problems here, whereas signBundle refuses them outright.
    for (const auto& path : contents.others)
        check.problems.add ("not a regular file: " + juce::String::fromUTF8 (path.c_str(), (int) path.size()));

    for (const auto& [path, file] : contents.files)
    {
        const auto text = juce::String::fromUTF8 (path.c_str(), (int) path.size());
        const auto listed = sealed.find (path);

        // Digests are compared as lower-case hex strings. A file with no listing line is reported
        // as added.
        if (listed == sealed.end())
            check.problems.add ("file added: " + text);
        else if (platform::sha256HexOfFile (file).toStdString() != listed->second)
            check.problems.add ("file modified: " + text);
    }

    // This second pass finds listed paths that have no regular file in the walk.
    for (const auto& [path, digest] : sealed)
        if (contents.files.find (path) == contents.files.end())
            check.problems.add ("file missing: " + juce::String::fromUTF8 (path.c_str(), (int) path.size()));

    // Any single problem is enough to mark the signature as resourcesModified.
    check.state = check.problems.isEmpty() ? CodeSignatureState::valid : CodeSignatureState::resourcesModified;
    return check;
}
} // namespace kvl::macpkg
