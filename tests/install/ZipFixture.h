#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kvl::test
{
/** One entry of a ZIP written byte by byte, so a test can declare sizes,
    names and file types that no archiver would produce. */
struct ZipEntrySpec
{
    ZipEntrySpec (juce::String entryName,
                  juce::String content,
                  juce::uint32 attributes = 0100644u << 16,
                  std::optional<juce::uint32> sizeInDirectory = std::nullopt)
        : name (std::move (entryName)),
          data (std::move (content)),
          externalAttributes (attributes),
          declaredSize (sizeInDirectory)
    {
    }

    juce::String name;
    juce::String data;
    /** Unix mode in the high 16 bits; regular file 0644 by default. */
    juce::uint32 externalAttributes;
    /** Uncompressed size written to the central directory instead of the real one. */
    std::optional<juce::uint32> declaredSize;
};

/** Unix mode bits of a symbolic link, as archivers store them. */
inline constexpr juce::uint32 symbolicLinkAttributes = 0120777u << 16;

/** A ZIP of stored (uncompressed) entries. */
juce::MemoryBlock makeZip (const std::vector<ZipEntrySpec>& entries);
} // namespace kvl::test
