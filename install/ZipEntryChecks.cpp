#include "install/ZipEntryChecks.h"

#include "install/FreeSpaceRule.h"
#include "platform/UntrustedJson.h"

#include <algorithm>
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

    const juce::String unsafePath = "El ZIP contiene una ruta insegura.";

    constexpr juce::uint32 endOfDirectorySignature = 0x06054b50;
    constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
    constexpr int directoryEntrySize = 46;

    juce::uint32 littleEndian16 (const char* bytes)
    {
        return juce::ByteOrder::littleEndianShort (bytes);
    }

    juce::uint32 littleEndian32 (const char* bytes)
    {
        return juce::ByteOrder::littleEndianInt (bytes);
    }

    // The start of the central directory and its entry count, found as the
    // framework's archive reader finds them: the end record searched for
    // backwards through the last MiB in steps of 22 bytes, and a directory
    // offset that points just past an entry's signature moved back onto it.
    juce::int64 findCentralDirectory (juce::InputStream& input, int& entries)
    {
        juce::BufferedInputStream in (input, 8192);
        in.setPosition (in.getTotalLength());
        auto position = in.getPosition();
        const auto lowest = std::max ((juce::int64) 0, position - 1048576);
        char buffer[32] = {};

        while (position > lowest)
        {
            in.setPosition (position - 22);
            position = in.getPosition();
            std::memcpy (buffer + 22, buffer, 4);

            if (in.read (buffer, 22) != 22)
                return 0;

            for (int i = 0; i < 22; ++i)
            {
                if (littleEndian32 (buffer + i) != endOfDirectorySignature)
                    continue;

                in.setPosition (position + i);
                in.read (buffer, 22);
                entries = (int) littleEndian16 (buffer + 10);
                auto offset = (juce::int64) littleEndian32 (buffer + 16);

                if (offset >= 4)
                {
                    in.setPosition (offset);

                    if ((juce::uint32) in.readInt() != directoryEntrySignature)
                    {
                        in.setPosition (offset - 4);

                        if ((juce::uint32) in.readInt() == directoryEntrySignature)
                            offset -= 4;
                    }
                }

                return offset;
            }
        }

        return 0;
    }

    bool isSafeEntryName (const juce::String& rawName)
    {
        // Archives are opened only after checkZipEntryNames; this holds for
        // any other reader's names too: the framework's text functions read
        // past the end of a cut or malformed sequence, so nothing else looks
        // at a name that is not well-formed UTF-8.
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
            return juce::Result::fail (unsafePath);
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
juce::Result checkZipEntryNames (juce::InputStream& archive)
{
    int entries = 0;
    const auto directory = findCentralDirectory (archive, entries);
    const auto total = archive.getTotalLength();

    if (directory < 0 || directory >= total)
        return juce::Result::ok();

    // The framework's reader takes the entries one after another while each
    // fits inside the rest of the archive. They are read one at a time here,
    // so an archive whose directory claims to be huge is not held in memory.
    const auto size = total - directory;
    juce::int64 position = 0;
    char entry[directoryEntrySize];
    juce::HeapBlock<char> name (65536);

    for (int i = 0; i < entries && position + directoryEntrySize <= size; ++i)
    {
        if (! archive.setPosition (directory + position) || archive.read (entry, directoryEntrySize) != directoryEntrySize)
            return juce::Result::fail (unsafePath);

        const auto nameLength = (int) littleEndian16 (entry + 28);

        if (position + directoryEntrySize + nameLength > size)
            break;

        if (archive.read (name, nameLength) != nameLength || ! platform::isStrictUtf8 (name, (size_t) nameLength))
            return juce::Result::fail (unsafePath);

        position += directoryEntrySize + nameLength + (int) littleEndian16 (entry + 30) + (int) littleEndian16 (entry + 32);
    }

    return juce::Result::ok();
}
} // namespace kvl
