#pragma once

#include <juce_core/juce_core.h>

namespace kvl
{
/** The checks an archive passes before the first byte of it is written:
    between 1 and 4096 entries, every name a safe relative path and no
    symbolic link, at most 8 GiB of content in total, and room for that total
    in freeBytes, the free space of the volume it goes to, by the same rule
    as a download's (checkFreeSpace). The failure carries the text shown to
    the user; the free-space text in the language asked for. */
juce::Result checkZipEntries (const juce::ZipFile& zip, juce::int64 freeBytes, bool spanish = true);

/** The check an archive passes before the framework's archive reader opens
    it: every entry name that reader will take from it is well-formed UTF-8.
    That reader turns the name bytes into text unchecked, so it is handed
    only archives that pass; their directory is found and walked here as it
    finds and walks it. The failure carries the text shown to the user. */
juce::Result checkZipEntryNames (juce::InputStream& archive);
} // namespace kvl
