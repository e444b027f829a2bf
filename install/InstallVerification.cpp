/*
 * Checks an installed product against its stored install record and turns the outcome into English
 * or Spanish text. verifyInstallation reads the record. With a usable record, compareWithRecord
 * reads the recorded bundles from disk and sorts each differing path into missing, changed or
 * extra. Without one, it only rescans the installations and keeps the reason the record could not
 * be used. verifySummary and verifyDetails then render a VerifyReport as one sentence or as one
 * line per difference. During a single comparison, a Differences object drops any path that lies
 * beneath a folder it has already reported.
 */
#include "install/InstallVerification.h"

#include "catalog/InstallationScanner.h"
#include "install/InstallRecordStore.h"
#include "platform/Bilingual.h"
#include "platform/Locations.h"
#include "platform/Sha256.h"

#include <algorithm>
#include <map>
#include <set>

namespace kvl
{
namespace
{
    // An empty function counts as never cancelled.
    bool isCancelled (const std::function<bool()>& cancelled)
    {
        return cancelled && cancelled();
    }

    /** Items are visited in path order, so a folder comes before what is
        inside it: once a folder is reported, its contents are not. */
    class Differences
    {
    public:
        // coversContents is true when the whole subtree is accounted for (a missing item, or one
        // whose type changed). For example, after "/A/B" is added as missing, a later "/A/B/c" is
        // dropped. A file or link whose content alone differs passes false, so nothing is hidden
        // beneath it.
        void add (juce::StringArray& list, const juce::String& path, bool coversContents)
        {
            if (insideReported (path))
                return;

            list.add (path);

            if (coversContents)
                reported.insert (path);
        }

    private:
        bool insideReported (const juce::String& path) const
        {
            // Walks the ancestors by cutting at the last slash: "/A/B/c" gives "/A/B", then "/A",
            // then "", which ends the loop.
            for (auto parent = path.upToLastOccurrenceOf ("/", false, false); parent.isNotEmpty();
                 parent = parent.upToLastOccurrenceOf ("/", false, false))
                if (reported.count (parent) > 0)
                    return true;

            return false;
        }

        std::set<juce::String> reported;
    };

    /** True when a recorded file's content matches: its size, then its digest. */
    bool sameFile (const BundleItem& recorded, const BundleItem& onDisk)
    {
        // Sizes are compared first, so a file whose size differs is never hashed. The hash is
        // taken at the recorded path, which is also the disk item's key.
        return recorded.size == onDisk.size && platform::sha256HexOfFile (platform::macPath (recorded.path)) == recorded.sha256;
    }

    juce::String count (int n, const char* es1, const char* esMany, const char* en, bool spanish)
    {
        // English uses one word for any count; Spanish picks the singular only for n == 1. The
        // texts are UTF-8 literals because of accented letters.
        return juce::String (n) + " " + juce::String::fromUTF8 (spanish ? (n == 1 ? es1 : esMany) : en);
    }

    juce::String foundText (const std::vector<Installation>& found, bool spanish)
    {
        if (found.empty())
            return platform::bilingual (spanish, "No se ha encontrado instalado.", "Nothing of it was found.");

        juce::StringArray parts;

        for (const auto& installation : found)
            parts.add (installation.format + " " + (installation.version.isNotEmpty() ? installation.version : platform::bilingual (spanish, "(versión desconocida)", "(version unknown)")));

        return platform::bilingual (spanish, "Encontrado: ", "Found: ") + parts.joinIntoString (", ") + ".";
    }

    juce::String withoutRecordText (RecordProblem problem, bool spanish)
    {
        switch (problem)
        {
            case RecordProblem::damaged:
                return platform::bilingual (spanish,
                                            "El registro de instalación está dañado y se ha ignorado: solo se han comprobado la presencia y la versión.",
                                            "The install record is damaged and was ignored: only presence and version were checked.");
            case RecordProblem::otherVersion:
                return platform::bilingual (spanish,
                                            "El registro de instalación es de otra versión del programa y se ha ignorado: solo se han comprobado la presencia y la versión.",
                                            "The install record is from another version of the program and was ignored: only presence and version were checked.");
            case RecordProblem::outsideBundles:
                return platform::bilingual (spanish,
                                            "El registro de instalación nombra archivos fuera de las carpetas del producto y se ha ignorado: solo se han comprobado la presencia y la versión.",
                                            "The install record names files outside the product's folders and was ignored: only presence and version were checked.");
            // none and missing fall through to the text for a product installed outside the
            // program.
            case RecordProblem::none:
            case RecordProblem::missing:
                break;
        }

        return platform::bilingual (spanish,
                                    "Instalado fuera del programa: solo se han comprobado la presencia y la versión.",
                                    "Installed outside the program: only presence and version were checked.");
    }
} // namespace

VerifyReport compareWithRecord (const InstallRecord& record,
                                const std::function<void (double)>& progress,
                                const std::function<bool()>& cancelled)
{
    VerifyReport report;
    // withRecord is set even if the comparison is later cancelled. complete starts true and is
    // cleared by any incomplete read or by a cancel.
    report.withRecord = true;
    report.recordProblem = RecordProblem::none;
    report.recordedVersion = record.version;
    report.files = countFiles (record.items);

    std::map<juce::String, BundleItem> onDisk;

    for (const auto& bundle : record.bundles)
    {
        // Each recorded bundle is read from its macOS path with the same cancel test. If the same
        // path appears twice, emplace keeps the first item.
        auto contents = readBundleContents (platform::macPath (bundle), false, {}, cancelled);
        report.complete = report.complete && contents.complete;

        for (auto& item : contents.items)
            onDisk.emplace (item.path, std::move (item));
    }

    // The floor of 1 keeps a record with no file bytes from dividing by zero. For files of 100,
    // 200 and 700 bytes, progress reports 0.1, 0.3 and 1.0.
    const auto totalBytes = (double) juce::jmax ((juce::int64) 1, totalFileBytes (record.items));
    juce::int64 hashed = 0;
    Differences differences;

    if (progress)
        progress (0.0);

    // A folder must come before its contents (a stored record is sorted,
    // but is not trusted to be).
    std::vector<const BundleItem*> recordedItems;

    for (const auto& item : record.items)
        recordedItems.push_back (&item);

    // A path sorts before every longer path that begins with it, so "/A" precedes "/A/b", which is
    // the folder-first order Differences relies on.
    std::sort (recordedItems.begin(), recordedItems.end(), [] (const BundleItem* a, const BundleItem* b)
               { return a->path < b->path; });

    for (const auto* item : recordedItems)
    {
        const auto& recorded = *item;

        if (isCancelled (cancelled))
        {
            report.complete = false;
            break;
        }

        const auto found = onDisk.find (recorded.path);

        if (found == onDisk.end())
        {
            // A missing item covers its contents, so a missing folder is named once.
            differences.add (report.missing, recorded.path, true);
            continue;
        }

        const auto& disk = found->second;

        // A type change (for example, a folder that became a file) covers everything beneath it. A
        // changed link target or file content names only that item.
        if (disk.type != recorded.type)
            differences.add (report.changed, recorded.path, true);
        else if (recorded.type == BundleItem::Type::link && disk.linkTarget != recorded.linkTarget)
            differences.add (report.changed, recorded.path, false);
        else if (recorded.type == BundleItem::Type::file && ! sameFile (recorded, disk))
            differences.add (report.changed, recorded.path, false);

        if (recorded.type == BundleItem::Type::file)
        {
            // Progress counts the recorded size of every file visited, whether it matched or not.
            hashed += recorded.size;

            if (progress)
                progress ((double) hashed / totalBytes);
        }

        // Erasing each matched path leaves in onDisk only what the record does not list.
        onDisk.erase (found);
    }

    // What is left on the disk was not placed by the installation.
    for (const auto& [path, item] : onDisk)
        differences.add (report.extra, path, item.type == BundleItem::Type::folder);

    if (progress)
        progress (1.0);

    return report;
}

VerifyReport verifyInstallation (const LibraryEntry& entry,
                                 const std::function<void (double)>& progress,
                                 const std::function<bool()>& cancelled)
{
    const auto reading = readInstallRecord (entry.product);
    VerifyReport report;

    // Only a usable record yields a value; otherwise reading.problem says why there is none.
    if (reading.record.has_value())
    {
        report = compareWithRecord (*reading.record, progress, cancelled);
    }
    else
    {
        report.recordProblem = reading.problem;
        // Without a record, only a fresh scan is done, with no hashing and no progress calls.
        report.found = scanInstallations (entry.product);
    }

    report.productName = entry.product.name;
    return report;
}

juce::String verifySummary (const VerifyReport& report, bool spanish)
{
    if (! report.withRecord)
        return withoutRecordText (report.recordProblem, spanish) + " " + foundText (report.found, spanish);

    // An unfinished check is reported before any difference, so partial lists never read as a
    // verdict.
    if (! report.complete)
        return platform::bilingual (spanish,
                                    "La verificación no ha podido terminar; algunos archivos no se han comprobado.",
                                    "The verification could not finish; some files were not checked.");

    if (report.intact())
    {
        if (report.files == 1)
            return platform::bilingual (spanish, "1 archivo intacto", "1 file intact");

        // fromUTF8 is needed for the accented Spanish word.
        return spanish ? "Los " + juce::String (report.files) + juce::String::fromUTF8 (" archivos están intactos")
                       : "All " + juce::String (report.files) + " files intact";
    }

    juce::StringArray parts;

    if (! report.missing.isEmpty())
        parts.add (count (report.missing.size(), "falta", "faltan", "missing", spanish));

    if (! report.changed.isEmpty())
        parts.add (count (report.changed.size(), "modificado", "modificados", "changed", spanish));

    if (! report.extra.isEmpty())
        parts.add (count (report.extra.size(), "añadido", "añadidos", "extra", spanish));

    const auto files = juce::String (report.files) + (spanish ? (report.files == 1 ? " archivo" : " archivos") : (report.files == 1 ? " file" : " files"));
    // For example, 214 files with 2 missing and 1 extra gives "Differences in 214 files: 2
    // missing, 1 extra."
    return (spanish ? "Diferencias en " : "Differences in ") + files + ": " + parts.joinIntoString (", ") + ".";
}

juce::StringArray verifyDetails (const VerifyReport& report, bool spanish)
{
    juce::StringArray lines;

    if (! report.withRecord)
    {
        // Without a record, there is one line per installation found: its format, its version
        // (possibly blank) and its macOS path.
        for (const auto& installation : report.found)
            lines.add (installation.format + " " + installation.version + juce::String::fromUTF8 (" — ") + platform::macPathOf (installation.bundle));

        return lines;
    }

    // The prefix is chosen by language, and each path in the list gets its own line.
    const auto add = [&lines, spanish] (const juce::StringArray& paths, const char* es, const char* en)
    {
        for (const auto& path : paths)
            lines.add (platform::bilingual (spanish, es, en) + path);
    };

    add (report.missing, "Falta: ", "Missing: ");
    add (report.changed, "Modificado: ", "Changed: ");
    add (report.extra, "Añadido: ", "Extra: ");
    return lines;
}
} // namespace kvl
