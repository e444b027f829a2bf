#pragma once

#include "catalog/LibraryEntry.h"

#include <functional>
#include <vector>

namespace kvl
{
/** What the caller knows that goes into a diagnostics archive. */
struct DiagnosticsInput
{
    juce::String programVersion;

    /** The library as shown: product ids, versions and states. */
    std::vector<LibraryEntry> entries;

    /** The state shown for an entry ("up to date", "update available", ...);
        may be empty. */
    std::function<juce::String (const LibraryEntry&)> stateOf;
};

/** How many installations' logs an archive holds, newest first. */
inline constexpr int diagnosticsInstallerLogCount = 5;

/** Where the archive goes unless the user picks another folder: the
    Desktop when there is one, else the home folder. */
juce::File defaultDiagnosticsFolder();

/** The work folders of the newest installations and uninstallations (below
    the download folder), newest first, at most count. */
juce::Array<juce::File> recentInstallerLogFolders (int count);

/** The archive's "library.json": every entry's product id, kind, whether
    the account lists it, the versions its library item offers, its
    installations and its state. */
juce::var librarySummary (const DiagnosticsInput& input);

/** The archive's "system.txt": program, framework and system versions. */
juce::String systemSummary (const juce::String& programVersion);

/** Writes one ZIP into folder: the program's log files, the logs of the
    last five installations, the install records, "system.txt" and
    "library.json". The archive appears whole or not at all: a full disk or
    a folder that cannot be written gives a clear error (Spanish or English)
    and leaves no file. written receives the archive's file. Blocking. */
juce::Result exportDiagnostics (const DiagnosticsInput& input, const juce::File& folder, bool spanish, juce::File& written);
} // namespace kvl
