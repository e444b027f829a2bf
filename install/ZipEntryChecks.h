#pragma once

#include <juce_core/juce_core.h>

namespace kvl
{
/** The checks an archive passes before the first byte of it is written:
    between 1 and 4096 entries, every name a safe relative path and no
    symbolic link, at most 8 GiB of content in total, and that total plus a
    margin within freeBytes, the free space of the volume it goes to. The
    failure carries the text shown to the user. */
juce::Result checkZipEntries (const juce::ZipFile& zip, juce::int64 freeBytes);
} // namespace kvl
