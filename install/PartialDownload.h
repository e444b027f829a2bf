#pragma once

#include "install/ResumeRules.h"
#include "platform/FileLock.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kvl
{
/** Which package a partial belongs to: a partial is only ever continued
    for the same product and version. */
struct PackageIdentity
{
    juce::String product;
    juce::String version;

    bool operator== (const PackageIdentity& other) const { return product == other.product && version == other.version; }
};

/** The partial download of one package in its download folder:
    "<name>.part" (never an installable name), its record "<name>.part.json"
    (product, version, size of the whole package and the validator of the
    answer that began it), and the lock "<name>.part.lock" that keeps two
    programs (the window and the command line) from writing it at once.

    The partial's length is what it holds: bytes are only ever appended in
    order, and the record is written (atomically) after the file was
    emptied and before its first byte, so a program killed at any moment
    leaves a partial that is a true beginning of the package its record
    names, or an empty one. */
class PartialDownload
{
public:
    enum class Claim
    {
        claimed,
        inUse, ///< another program is continuing this partial; nothing was touched
        noFolder ///< the download folder could not be made
    };

    /** Claims the partial `name` in `folder` for the package. Once claimed,
        a partial that cannot be continued for this package (recorded for
        another one, an unreadable record, no record, more bytes than its
        size) is deleted at once. */
    PartialDownload (const juce::File& folder, const juce::String& name, const PackageIdentity& identity);

    /** Releases the claim, and the lock file with it. */
    ~PartialDownload();

    Claim claim() const { return claimed; }

    /** What the partial holds for this package; held 0 when there is none. */
    PartialState state() const;

    /** Starts the partial again from zero for an answer of this size and
        validator. */
    juce::Result begin (juce::int64 size, const juce::String& validator);

    /** The partial file, for appending what comes after state().held. */
    const juce::File& file() const { return part; }

    /** Deletes the partial and its record; nothing unless claimed. */
    void discard();

    /** Puts the complete partial in place of target in one step (an
        existing file of that name stays whole until then) and deletes its
        record. */
    bool moveOnto (const juce::File& target);

    /** The partial file of a package name in a folder. */
    static juce::File partialFile (const juce::File& folder, const juce::String& name);

    PartialDownload (const PartialDownload&) = delete;
    PartialDownload& operator= (const PartialDownload&) = delete;

private:
    juce::File part, record;
    PackageIdentity identity;
    std::unique_ptr<platform::FileLock> lock;
    Claim claimed = Claim::noFolder;
    juce::int64 recordedSize = -1;
    juce::String recordedValidator;
};

/** How long a partial nobody continued is kept. */
inline constexpr juce::int64 stalePartialAgeMs = 14LL * 24 * 60 * 60 * 1000;

/** Deletes the partials below the download folder that will not be
    continued: last written more than 14 days before `now`, recorded for a
    package `stillOffered` turns down, or without a readable record. Partials
    another program is writing are left alone. Meant for the start of a
    program; blocking, file system only. */
void removeStalePartials (const juce::File& downloadFolder,
                          juce::Time now,
                          const std::function<bool (const PackageIdentity&)>& stillOffered);
} // namespace kvl
