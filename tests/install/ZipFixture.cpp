/*
 * Builds a ZIP archive in memory from entry specs, storing every entry uncompressed. Each entry
 * adds a local header, its name and its data to the body stream, and a matching central-directory
 * record to a second stream. After the loop the directory is appended to the body, followed by the
 * end record. Values go through JUCE's little-endian writers.
 */
#include "tests/install/ZipFixture.h"

#include <zlib.h>

namespace kvl::test
{
juce::MemoryBlock makeZip (const std::vector<ZipEntrySpec>& entries)
{
    juce::MemoryOutputStream body, directory;

    for (const auto& entry : entries)
    {
        // toStdString yields UTF-8, so the name length written below is a byte count, not a
        // character count.
        const auto name = entry.name.toStdString();
        const auto data = entry.data.toStdString();
        // The checksum is taken over the same bytes written as data; zlib's crc32 starts from the
        // seed 0.
        const auto crc = (juce::uint32) crc32 (0, reinterpret_cast<const Bytef*> (data.data()), (uInt) data.size());
        const auto size = (juce::uint32) data.size();
        // Captured before the local header is written, so the directory record points at the start
        // of this entry's header.
        const auto offset = (juce::uint32) body.getPosition();

        body.writeInt (0x04034b50);
        body.writeShort (20);
        body.writeShort (0);
        body.writeShort (0); // stored
        body.writeShort (0);
        body.writeShort (0x21);
        body.writeInt ((int) crc);
        body.writeInt ((int) size);
        body.writeInt ((int) size);
        body.writeShort ((short) name.size());
        body.writeShort (0);
        body.write (name.data(), name.size());
        body.write (data.data(), data.size());

        directory.writeInt (0x02014b50);
        directory.writeShort (0x031e); // made on Unix
        directory.writeShort (20);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0x21);
        directory.writeInt ((int) crc);
        directory.writeInt ((int) size);
        // Only the directory carries declaredSize; the local header above keeps the real size, so
        // a test can make the two disagree.
        directory.writeInt ((int) entry.declaredSize.value_or (size));
        directory.writeShort ((short) name.size());
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeInt ((int) entry.externalAttributes);
        directory.writeInt ((int) offset);
        directory.write (name.data(), name.size());
    }

    // Taken before the directory is appended, so it is where the directory begins inside the final
    // block.
    const auto directoryOffset = (juce::uint32) body.getPosition();
    body << directory.getMemoryBlock();

    body.writeInt (0x06054b50);
    body.writeShort (0);
    body.writeShort (0);
    body.writeShort ((short) entries.size());
    body.writeShort ((short) entries.size());
    body.writeInt ((int) directory.getDataSize());
    body.writeInt ((int) directoryOffset);
    body.writeShort (0);
    return body.getMemoryBlock();
}
} // namespace kvl::test
