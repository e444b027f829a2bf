#pragma once

#include "catalog/LibraryEntry.h"
#include "install/InstallRecord.h"

#include <functional>

namespace kvl
{
/** What verifying an installed product found. */
struct VerifyReport
{
    juce::String productName;

    /** True when the product was checked against its install record; else
        only for presence and version, and recordProblem says why. */
    bool withRecord = false;
    RecordProblem recordProblem = RecordProblem::missing;
    juce::String recordedVersion;

    /** The files (and links) the record lists. */
    int files = 0;

    /** macOS paths. A folder that is missing (or no longer a folder) is
        named once, not with everything that was inside it. */
    juce::StringArray missing, changed, extra;

    /** Without a record: the installations the scanner finds now. */
    std::vector<Installation> found;

    /** False when the check was cancelled or something could not be read. */
    bool complete = true;

    bool intact() const { return withRecord && complete && missing.isEmpty() && changed.isEmpty() && extra.isEmpty(); }
};

/** Compares the disk with a record: every recorded folder, file (size, then
    SHA-256) and link (its target) must be there as recorded, and nothing
    else may be inside the recorded bundles. Links are never followed.
    progress (may be empty) gets 0..1 by the bytes hashed; cancelled (may be
    empty) stops the check, which is then incomplete. */
VerifyReport compareWithRecord (const InstallRecord& record,
                                const std::function<void (double)>& progress = {},
                                const std::function<bool()>& cancelled = {});

/** Verifies entry's product: against its install record when there is a
    usable one, else only for presence and version (a fresh scan). Blocking;
    runs on a worker thread. */
VerifyReport verifyInstallation (const LibraryEntry& entry,
                                 const std::function<void (double)>& progress = {},
                                 const std::function<bool()>& cancelled = {});

/** One sentence: "All 214 files intact", what differs, or, without a record,
    why only presence and version were checked and what was found. */
juce::String verifySummary (const VerifyReport& report, bool spanish);

/** One line per difference ("Missing: /Library/..."), or per installation
    found when there was no record. */
juce::StringArray verifyDetails (const VerifyReport& report, bool spanish);
} // namespace kvl
