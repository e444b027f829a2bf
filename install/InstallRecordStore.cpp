/*
 * Keeps one record file per product slug in a folder under the user's library. Records are written
 * by atomic replacement; reading checks the size and UTF-8 text before parsing. A missing file
 * comes back quietly as missing, while any other failed read is logged and marked damaged.
 */
#include "install/InstallRecordStore.h"

#include "platform/AppLog.h"
#include "platform/AtomicFile.h"
#include "platform/Locations.h"
#include "platform/UntrustedJson.h"

namespace kvl
{
namespace
{
    bool isSlug (const juce::String& slug)
    {
        // Only lower-case letters, digits, "_" and "-", so a slug can hold no "/" or "." and names
        // a file directly inside the folder.
        return slug.isNotEmpty() && slug.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789_-");
    }
} // namespace

juce::File installRecordFolder()
{
    return platform::userLibrary().getChildFile ("TAVRIN Software/Software Center/Install Records");
}

juce::File installRecordFile (const juce::String& slug)
{
    // A non-slug gives a default File; reading then finds no file and returns missing, and removal
    // reports success.
    return isSlug (slug) ? installRecordFolder().getChildFile (slug + ".json") : juce::File();
}

juce::Result writeInstallRecord (const InstallRecord& record)
{
    if (! isSlug (record.slug))
        return juce::Result::fail ("install record: not a product slug");

    const auto text = installRecordText (record);

    if (platform::replaceFileAtomically (installRecordFile (record.slug), text.toRawUTF8(), text.getNumBytesAsUTF8()) != platform::FileWriteError::none)
        return juce::Result::fail ("install record of " + record.slug + " could not be written in " + installRecordFolder().getFullPathName());

    return juce::Result::ok();
}

RecordReading readInstallRecord (const Product& product)
{
    const auto file = installRecordFile (product.slug);
    RecordReading reading;

    if (! file.existsAsFile())
        return reading;

    juce::MemoryBlock bytes;
    juce::String text;

    // The size is checked before loading, so an oversized file is never read into memory.
    if (file.getSize() > maxInstallRecordBytes)
        reading.detail = "larger than " + juce::String (maxInstallRecordBytes) + " bytes";
    else if (! file.loadFileAsData (bytes) || ! platform::textFromUtf8 (bytes.getData(), bytes.getSize(), text))
        reading.detail = "unreadable or not UTF-8 text";
    else
        reading = parseInstallRecord (text, product);

    if (reading.detail.isNotEmpty() && ! reading.record.has_value())
    {
        // Failures before parsing leave the problem at missing; they become damaged, so a file
        // that exists never looks missing.
        if (reading.problem == RecordProblem::missing || reading.problem == RecordProblem::none)
            reading.problem = RecordProblem::damaged;

        platform::appLog ("install record of " + product.slug + " ignored: " + reading.detail);
    }

    return reading;
}

bool removeInstallRecord (const juce::String& slug)
{
    const auto file = installRecordFile (slug);
    // A file that is already absent counts as removed.
    return ! file.exists() || file.deleteFile();
}
} // namespace kvl
