#pragma once

#include "catalog/Catalog.h"
#include "install/BundleContents.h"

#include <optional>
#include <vector>

namespace kvl
{
/** What one installation through the program placed: written after the
    installer ran, from the product's bundles as they then were, and read
    back to verify, repair and uninstall the product. */
struct InstallRecord
{
    juce::String slug;
    juce::String version;

    /** The package installed: its file name, SHA-256 (64 lower-case hex) and
        whether it came from the Club downloads. */
    juce::String packageName;
    juce::String packageSha256;
    bool fromClub = false;

    juce::Time installedAt;

    /** The macOS paths of the bundle folders, each one of the product's
        known bundle folders. */
    juce::StringArray bundles;

    /** Every folder, file and link at and below those bundles, with size and
        SHA-256 for files. */
    std::vector<BundleItem> items;
};

/** Why a stored record was not used. */
enum class RecordProblem
{
    none,
    missing, ///< no record: the product was installed outside the program (or before records)
    damaged, ///< unreadable, truncated, not a record, or inconsistent
    otherVersion, ///< written in a format of another version of the program
    outsideBundles ///< names a path outside the product's known bundle folders
};

/** A record as read back: the record, or why there is none. A record with
    any problem is never used, not even in part. */
struct RecordReading
{
    std::optional<InstallRecord> record;
    RecordProblem problem = RecordProblem::missing;

    /** What was wrong, in English, for the program's log. */
    juce::String detail;
};

/** The format version this program writes and reads. */
inline constexpr int installRecordFormatVersion = 1;

/** The largest record read back. */
inline constexpr juce::int64 maxInstallRecordBytes = 64 * 1024 * 1024;

/** The record as the JSON text that is stored. */
juce::String installRecordText (const InstallRecord& record);

/** Reads a stored record's text for product, checking everything: the
    format and its version, the product, the package, every path (clean
    macOS paths, each inside one of the record's bundles, each bundle one of
    the product's known bundle folders), item kinds, sizes and digests, and
    that no path repeats. */
RecordReading parseInstallRecord (const juce::String& text, const Product& product);
} // namespace kvl
