/*
 * Keeps resumable downloads. Each "<name>.part" has a sibling ".part.json" record holding product,
 * version, size and validator, and a ".part.lock" file guarding both. The constructor takes the
 * lock and keeps the record only if its identity matches; it drops the partial at once if its
 * state cannot continue. begin empties the bytes and writes a fresh record, moveOnto renames the
 * finished file onto its target, and discard deletes both files. removeStalePartials walks the
 * download folder up to two levels deep, taking each lock before deleting.
 */
#include "install/PartialDownload.h"

#include "platform/JsonText.h"
#include "platform/UntrustedJson.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace kvl
{
namespace
{
    // A record is four short members; anything larger is not one of ours.
    constexpr juce::int64 largestRecordBytes = 65536;
    // The nesting limit given to the untrusted parser; a record is one flat object.
    constexpr int recordDepth = 2;

    // Partials lie in the download folder or two levels below it
    // ("Free/<slug>", "Club/<slug>", "Velmira-FX").
    constexpr int partialFolderDepth = 2;

    const juce::String partSuffix = ".part";
    const juce::String recordSuffix = ".part.json";
    const juce::String lockSuffix = ".part.lock";

    struct Record
    {
        PackageIdentity identity;
        // -1 marks "no record"; state() and discard depend on it.
        juce::int64 size = -1;
        juce::String validator;
    };

    std::optional<Record> readRecord (const juce::File& file)
    {
        // Files over 64 KiB are rejected before any bytes are loaded.
        if (! file.existsAsFile() || file.getSize() > largestRecordBytes)
            return std::nullopt;

        juce::MemoryBlock bytes;
        juce::String text;

        if (! file.loadFileAsData (bytes) || ! platform::textFromUtf8 (bytes.getData(), bytes.getSize(), text))
            return std::nullopt;

        const auto json = platform::parseUntrustedJson (text, recordDepth);
        // An absent or non-integer size gives an empty optional, which rejects the record just
        // like a non-string product, version or validator.
        const auto size = platform::int64FromJson (json["size"]);

        if (json.getDynamicObject() == nullptr || ! json["product"].isString() || ! json["version"].isString()
            || ! json["validator"].isString() || ! size)
            return std::nullopt;

        return Record { { json["product"].toString(), json["version"].toString() }, *size, json["validator"].toString() };
    }

    bool writeRecord (const juce::File& file, const Record& record)
    {
        auto json = std::make_unique<juce::DynamicObject>();
        json->setProperty ("product", record.identity.product);
        json->setProperty ("version", record.identity.version);
        json->setProperty ("size", record.size);
        json->setProperty ("validator", record.validator);

        // Written beside and renamed into place: a reader sees the old
        // record or the new one, never half of one.
        return file.replaceWithText (platform::jsonText (juce::var (json.release()), 0), false, false, "\n");
    }

    juce::File siblingWithSuffix (const juce::File& part, const juce::String& suffix)
    {
        // Drops the ".part" ending and appends the suffix, so "a.dmg.part" becomes
        // "a.dmg.part.json" or "a.dmg.part.lock".
        return part.getSiblingFile (part.getFileName().dropLastCharacters (partSuffix.length()) + suffix);
    }

    bool isOlderThan (const juce::File& file, juce::Time now, juce::int64 ageMs)
    {
        // The comparison is strictly greater than, so a file exactly ageMs old is still fresh.
        return now.toMilliseconds() - file.getLastModificationTime().toMilliseconds() > ageMs;
    }

    /** The folders partials may lie in, links never followed. */
    void collectPartialFolders (const juce::File& folder, int depth, juce::Array<juce::File>& folders)
    {
        folders.add (folder);

        // Depth 0 is the download folder itself, so folders such as "Club/<slug>" at depth 2 are
        // collected but not searched further.
        if (depth >= partialFolderDepth)
            return;

        for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false))
            if (! child.isSymbolicLink())
                collectPartialFolders (child, depth + 1, folders);
    }

    void removeIfStale (const juce::File& part,
                        juce::Time now,
                        const std::function<bool (const PackageIdentity&)>& stillOffered)
    {
        // A partial whose lock is held, such as one being downloaded now, is skipped untouched.
        platform::FileLock lock (siblingWithSuffix (part, lockSuffix));

        if (! lock.isHeld())
            return;

        lock.removeOnRelease();

        const auto record = siblingWithSuffix (part, recordSuffix);
        const auto known = readRecord (record);

        // The partial is kept only if its record reads, the bytes exist, it is not stale, and it
        // is still offered; an empty callback counts as offered. An orphaned record fails the
        // existence test, so it is always deleted.
        if (known && part.existsAsFile() && ! isOlderThan (part, now, stalePartialAgeMs) && (! stillOffered || stillOffered (known->identity)))
            return;

        part.deleteFile();
        record.deleteFile();
    }
} // namespace

PartialDownload::PartialDownload (const juce::File& folder, const juce::String& name, const PackageIdentity& package)
    : part (partialFile (folder, name)),
      record (siblingWithSuffix (part, recordSuffix)),
      identity (package)
{
    // Without the folder, no lock is taken.
    if (! folder.createDirectory())
        return;

    lock = std::make_unique<platform::FileLock> (siblingWithSuffix (part, lockSuffix));

    if (! lock->isHeld())
    {
        // Only a lock held by someone else reports inUse; any other failure to lock is reported as
        // noFolder.
        claimed = lock->state() == platform::FileLock::State::takenElsewhere ? Claim::inUse : Claim::noFolder;
        return;
    }

    lock->removeOnRelease();
    claimed = Claim::claimed;

    // A record for another product or version is ignored, leaving recordedSize at -1.
    if (const auto known = readRecord (record); known && known->identity == identity)
    {
        recordedSize = known->size;
        recordedValidator = known->validator;
    }

    // Bytes that cannot be resumed are removed while the lock is held.
    if (! canContinue (state()))
        discard();
}

PartialDownload::~PartialDownload() = default;

juce::File PartialDownload::partialFile (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (name + partSuffix);
}

PartialState PartialDownload::state() const
{
    // Returns an empty state unless this object holds the lock and has a usable record.
    if (claimed != Claim::claimed || recordedSize < 0)
        return {};

    // The size is clamped at 0 in case getSize reports something negative.
    return { juce::jmax ((juce::int64) 0, part.getSize()), recordedSize, recordedValidator };
}

juce::Result PartialDownload::begin (juce::int64 size, const juce::String& validator)
{
    // Emptied before the new record is written: a program killed between
    // the two leaves no partial, never old bytes under a new record.
    if (! part.deleteFile() || ! writeRecord (record, { identity, size, validator }))
        return juce::Result::fail ("No se pudo crear el archivo de descarga.");

    // The new size and validator are stored only after both the deletion and the write succeed.
    recordedSize = size;
    recordedValidator = validator;
    return juce::Result::ok();
}

void PartialDownload::discard()
{
    // An unclaimed object never deletes files that another owner may be writing.
    if (claimed != Claim::claimed)
        return;

    part.deleteFile();
    record.deleteFile();
    recordedSize = -1;
    recordedValidator.clear();
}

bool PartialDownload::moveOnto (const juce::File& target)
{
    std::error_code error;
    std::filesystem::rename (part.getFullPathName().toStdString(), target.getFullPathName().toStdString(), error);

    // On a failed rename, the partial and its record stay in place for a later attempt.
    if (error)
        return false;

    // The record is deleted after the rename; a crash in between leaves an orphaned record that
    // removeStalePartials clears.
    record.deleteFile();
    recordedSize = -1;
    recordedValidator.clear();
    return true;
}

void removeStalePartials (const juce::File& downloadFolder,
                          juce::Time now,
                          const std::function<bool (const PackageIdentity&)>& stillOffered)
{
    if (! downloadFolder.isDirectory())
        return;

    juce::Array<juce::File> folders;
    collectPartialFolders (downloadFolder, 0, folders);

    for (const auto& folder : folders)
    {
        // The "*.part" pattern does not match ".part.json" or ".part.lock" names.
        for (const auto& part : folder.findChildFiles (juce::File::findFiles, false, "*" + partSuffix))
            removeIfStale (part, now, stillOffered);

        // A record whose partial is gone is left from a program killed
        // between the two deletions.
        for (const auto& orphan : folder.findChildFiles (juce::File::findFiles, false, "*" + recordSuffix))
            if (const auto part = orphan.getSiblingFile (orphan.getFileName().dropLastCharacters (recordSuffix.length()) + partSuffix); ! part.existsAsFile())
                removeIfStale (part, now, stillOffered);
    }
}
} // namespace kvl
