#pragma once

#include <juce_core/juce_core.h>

namespace kvl::platform
{
/** Why a file could not be replaced; none on success. */
enum class FileWriteError
{
    none,
    cannotCreate, ///< the folder is missing and cannot be made, or refuses a new file
    diskFull, ///< the disk (or the user's quota) ran out of space
    writeFailed, ///< any other write or flush failure
    cannotReplace ///< the finished file could not be moved onto the target
};

/** Replaces target with bytes in one step: they are written to a new
    sibling file (owner-only, never through a symbolic link), flushed to the
    disk, and only then renamed onto target. Readers see the old file or the
    new one, never a part of either; on any failure the sibling is removed and
    target is left as it was. The parent folder is created when missing. */
FileWriteError replaceFileAtomically (const juce::File& target, const void* data, size_t size);

inline FileWriteError replaceFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    return replaceFileAtomically (target, bytes.getData(), bytes.getSize());
}
} // namespace kvl::platform
