#pragma once

#include <juce_core/juce_core.h>

namespace kvl
{
/** The room kept free beyond what a download or an unpacking writes, so
    that finishing it never leaves the disk full: 1 % of what is being
    written out in whole (the package, or the archive's unpacked content),
    at least 16 MiB, at most 256 MiB. */
juce::int64 freeSpaceMargin (juce::int64 wholeSize);

/** The free space that writing `bytesToWrite` more bytes of something
    `wholeSize` bytes large needs. */
juce::int64 requiredFreeSpace (juce::int64 bytesToWrite, juce::int64 wholeSize);

/** Succeeds when freeBytes covers requiredFreeSpace; otherwise fails with
    a text that says how much is needed and how much is free. */
juce::Result checkFreeSpace (juce::int64 bytesToWrite, juce::int64 wholeSize, juce::int64 freeBytes, bool spanish);
} // namespace kvl
