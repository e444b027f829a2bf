#include "install/ZipEntryChecks.h"

#include "install/FreeSpaceRule.h"
#include "platform/UntrustedJson.h"

#include <cstring>
#include <sys/stat.h>

namespace kvl
{
namespace
{
    constexpr int maximumZipEntries = 4096;
    constexpr juce::int64 maximumExtractedBytes = 8589934592; // 8 GiB

    bool isSymbolicLinkEntry (const juce::ZipFile::ZipEntry& entry)
    {
        // Unix archivers keep the file's mode in the high 16 bits.
        const auto mode = (entry.externalFileAttributes >> 16) & S_IFMT;
        return entry.isSymbolicLink || mode == S_IFLNK;
    }

    bool isSafeEntryName (const juce::String& rawName)
    {
        // The archive's name bytes are kept as they were; the framework's
        // text functions read past the end of a cut or malformed sequence,
        // so nothing else looks at a name that is not well-formed UTF-8.
        const auto* bytes = rawName.toRawUTF8();
        if (! platform::isStrictUtf8 (bytes, std::strlen (bytes)))
            return false;

        const auto name = rawName.replaceCharacter ('\\', '/');

        if (name.startsWithChar ('/') || name.containsChar (':'))
            return false;

        // Empty parts ("a//b", "dir/") name nothing and are harmless.
        for (const auto& part : juce::StringArray::fromTokens (name, "/", {}))
            if (part.isNotEmpty()
                && (part == ".." || part.endsWithChar ('.') || juce::CharacterFunctions::isWhitespace (part.getLastCharacter())))
                return false;

        return true;
    }
} // namespace

juce::Result checkZipEntries (const juce::ZipFile& zip, juce::int64 freeBytes, bool spanish)
{
    if (zip.getNumEntries() < 1 || zip.getNumEntries() > maximumZipEntries)
        return juce::Result::fail ("El ZIP del instalador no es valido.");

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto& entry = *zip.getEntry (i);

        if (! isSafeEntryName (entry.filename) || isSymbolicLinkEntry (entry))
            return juce::Result::fail ("El ZIP contiene una ruta insegura.");
    }

    juce::int64 total = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto size = zip.getEntry (i)->uncompressedSize;

        if (size < 0 || size > maximumExtractedBytes - total)
            return juce::Result::fail ("El ZIP supera el limite de extraccion de 8 GB.");

        total += size;
    }

    return checkFreeSpace (total, total, freeBytes, spanish);
}
} // namespace kvl
