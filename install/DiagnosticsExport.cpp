/*
 * Gathers diagnostics into one ZIP built in memory, then writes it to a new file.
 * exportDiagnostics fills an Archive with the tails of the program's log files, the .log files of
 * the newest installer work folders, the install records, a system text and a library JSON. It
 * then hands the ZIP's bytes to platform::replaceFileAtomically under a name no existing file
 * uses. Work folders are found by name prefix below the download folder and ranked by the newest
 * change among each folder and its logs.
 */
#include "install/DiagnosticsExport.h"

#include "catalog/Catalog.h"
#include "install/InstallRecordStore.h"
#include "install/PackageDownload.h"
#include "platform/AppLog.h"
#include "platform/AtomicFile.h"
#include "platform/Bilingual.h"
#include "platform/JsonText.h"
#include "platform/Locations.h"
#include "service/ApiClient.h"

#include <algorithm>

namespace kvl
{
namespace
{
    // Installer logs can be long; their end says what went wrong.
    constexpr juce::int64 maxInstallerLogBytes = 1048576;

    // A work folder sits beside its package: in the download folder, in
    // "Free/<slug>", "Club/<slug>" or "Velmira-FX", or inside the folder a
    // ZIP was unpacked into, where the installer may lie up to 13 levels
    // down.
    constexpr int workFolderDepth = 18;

    // The compression level given to every ZIP entry, the strongest that ZipFile::Builder accepts.
    constexpr int compression = 9;

    // A work folder must be a real directory, not a link, whose name starts with one of the two
    // prefixes.
    bool isWorkFolder (const juce::File& folder)
    {
        const auto name = folder.getFileName();
        return folder.isDirectory() && ! folder.isSymbolicLink()
               && (name.startsWith ("KVL-mac-install-") || name.startsWith ("KVL-mac-uninstall-"));
    }

    // Searches depth levels of subfolders. A matching folder is collected but not searched
    // further, and links and bundle or package folders are never entered. With workFolderDepth 18,
    // folders 18 levels down are still examined but not entered.
    void findWorkFolders (const juce::File& folder, int depth, juce::Array<juce::File>& found)
    {
        for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false))
        {
            if (child.isSymbolicLink() || child.hasFileExtension ("app;vst3;component;pkg;mpkg"))
                continue;

            if (isWorkFolder (child))
                found.add (child);
            else if (depth > 1)
                findWorkFolders (child, depth - 1, found);
        }
    }

    // A folder's age is the newest of its own modification time and those of the .log files
    // directly inside it, so late-written logs rank the folder by when they were written.
    juce::Time newestChange (const juce::File& folder)
    {
        auto newest = folder.getLastModificationTime();

        for (const auto& log : folder.findChildFiles (juce::File::findFiles, false, "*.log"))
            newest = juce::jmax (newest, log.getLastModificationTime());

        return newest;
    }

    /** The end of a file, at most limit bytes. */
    juce::MemoryBlock tailOf (const juce::File& file, juce::int64 limit)
    {
        // Seeks to limit bytes before the end, or to the start of a shorter file, and reads at
        // most limit bytes. A 3 MB log with the 1048576-byte limit keeps its last 1048576 bytes. A
        // file that cannot be opened or positioned gives an empty block.
        juce::MemoryBlock bytes;
        juce::FileInputStream in (file);

        if (in.openedOk() && in.setPosition (juce::jmax ((juce::int64) 0, in.getTotalLength() - limit)))
            in.readIntoMemoryBlock (bytes, (ssize_t) limit);

        return bytes;
    }

    class Archive
    {
    public:
        void add (const juce::String& path, juce::MemoryBlock bytes, juce::Time modified = juce::Time::getCurrentTime())
        {
            // The builder takes ownership of each new stream; the bytes are moved into it and are
            // compressed only when write runs.
            builder.addEntry (new juce::MemoryInputStream (std::move (bytes)), compression, path, modified);
        }

        void add (const juce::String& path, const juce::String& text)
        {
            // Text entries are stored as their UTF-8 bytes.
            add (path, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }

        // Builds the whole ZIP into the memory stream, with no progress callback.
        bool write (juce::MemoryOutputStream& out) const { return builder.writeToStream (out, nullptr); }

    private:
        juce::ZipFile::Builder builder;
    };

    void addInstallerLogs (Archive& archive)
    {
        // Each work folder's logs go under that folder's own name, so logs with the same name from
        // different runs do not collide.
        for (const auto& folder : recentInstallerLogFolders (diagnosticsInstallerLogCount))
            for (const auto& log : folder.findChildFiles (juce::File::findFiles, false, "*.log"))
                if (! log.isSymbolicLink())
                    archive.add ("installer-logs/" + folder.getFileName() + "/" + log.getFileName(),
                                 tailOf (log, maxInstallerLogBytes),
                                 log.getLastModificationTime());
    }

    void addRecords (Archive& archive)
    {
        // Records larger than maxInstallRecordBytes are left out rather than cut; for the others,
        // the tail read holds the whole file.
        for (const auto& record : installRecordFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
            if (! record.isSymbolicLink() && record.getSize() <= maxInstallRecordBytes)
                archive.add ("install-records/" + record.getFileName(), tailOf (record, maxInstallRecordBytes), record.getLastModificationTime());
    }

    void addAppLogs (Archive& archive)
    {
        // Flushed first, so pending log lines reach the files before they are read.
        platform::flushAppLog();

        for (const auto& log : platform::appLogFiles())
            archive.add ("app-log/" + log.getFileName(), tailOf (log, platform::appLogFileBytes), log.getLastModificationTime());
    }

    juce::File freeArchiveName (const juce::File& folder)
    {
        // The timestamp is to the second. A second export in the same second gets " 2", " 3" and
        // so on appended until the name is free.
        const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H%M%S");
        auto file = folder.getChildFile ("KVL Software Center diagnostics " + stamp + ".zip");

        for (int n = 2; file.exists(); ++n)
            file = folder.getChildFile ("KVL Software Center diagnostics " + stamp + " " + juce::String (n) + ".zip");

        return file;
    }

    juce::String failureText (platform::FileWriteError error, bool spanish)
    {
        // Only a full disk and an unwritable folder get specific advice; every other outcome gets
        // the general message below.
        switch (error)
        {
            case platform::FileWriteError::diskFull:
                return platform::bilingual (spanish,
                                            "No queda espacio en el disco para exportar el diagnóstico. Libera espacio y vuelve a intentarlo.",
                                            "There is no space left on the disk for the diagnostics. Free some space and try again.");
            case platform::FileWriteError::cannotCreate:
                return platform::bilingual (spanish,
                                            "No se puede escribir en la carpeta elegida. Elige otra carpeta.",
                                            "The chosen folder cannot be written to. Choose another folder.");
            case platform::FileWriteError::none:
            case platform::FileWriteError::writeFailed:
            case platform::FileWriteError::cannotReplace:
                break;
        }

        return platform::bilingual (spanish, "No se pudo guardar el diagnóstico.", "The diagnostics could not be saved.");
    }
} // namespace

juce::File defaultDiagnosticsFolder()
{
    const auto desktop = platform::userHome().getChildFile ("Desktop");
    return desktop.isDirectory() ? desktop : platform::userHome();
}

juce::Array<juce::File> recentInstallerLogFolders (int count)
{
    juce::Array<juce::File> folders;
    // Every candidate below the download folder is found and dated before the newest count are
    // kept; a count of zero or less gives an empty array.
    findWorkFolders (packageDownloadDirectory(), workFolderDepth, folders);

    std::vector<std::pair<juce::Time, juce::File>> dated;

    for (const auto& folder : folders)
        dated.emplace_back (newestChange (folder), folder);

    std::sort (dated.begin(), dated.end(), [] (const auto& a, const auto& b)
               { return a.first > b.first; });

    juce::Array<juce::File> newest;

    for (size_t i = 0; i < dated.size() && newest.size() < count; ++i)
        newest.add (dated[i].second);

    return newest;
}

juce::var librarySummary (const DiagnosticsInput& input)
{
    juce::Array<juce::var> products;
    // The platform's version member name is built from packagePlatform() once, and the same name
    // is used for reading the item and writing the summary.
    const auto platformMember = "current_version_" + packagePlatform();

    for (const auto& entry : input.entries)
    {
        juce::Array<juce::var> installations;

        for (const auto& installation : entry.installations)
            installations.add (object ({ { "format", installation.format },
                                         { "version", installation.version },
                                         { "bundle", platform::macPathOf (installation.bundle) } }));

        // inAccount is true only when the library item is a JSON object; for any other item, both
        // version members read as empty text.
        products.add (object ({ { "slug", entry.product.slug },
                                { "kind", entry.product.kind },
                                { "inAccount", entry.item.isObject() },
                                { "current_version", entry.item["current_version"].toString() },
                                { platformMember, entry.item[juce::Identifier (platformMember)].toString() },
                                { "installed", installations },
                                { "state", input.stateOf ? input.stateOf (entry) : juce::String() } }));
    }

    return object ({ { "products", products } });
}

juce::String systemSummary (const juce::String& programVersion)
{
    juce::StringArray lines;
    lines.add ("KVL Software Center " + programVersion);
    lines.add (juce::SystemStats::getJUCEVersion());
    lines.add ("System: " + juce::SystemStats::getOperatingSystemName() + (juce::SystemStats::isOperatingSystem64Bit() ? " (64-bit)" : ""));
    lines.add ("Processor: " + juce::SystemStats::getCpuModel() + ", " + juce::String (juce::SystemStats::getNumCpus()) + " cores");
    lines.add ("Memory: " + juce::String (juce::SystemStats::getMemorySizeInMegabytes()) + " MB");
    lines.add ("Language: " + juce::SystemStats::getUserLanguage() + "-" + juce::SystemStats::getUserRegion());
    lines.add ("Emulated Mac: " + platform::root().getFullPathName());
    lines.add ("Exported: " + juce::Time::getCurrentTime().toISO8601 (true));
    return lines.joinIntoString ("\n") + "\n";
}

juce::Result exportDiagnostics (const DiagnosticsInput& input, const juce::File& folder, bool spanish, juce::File& written)
{
    // Everything is gathered into memory before the target folder is touched, so a failure while
    // building the ZIP leaves no file behind.
    Archive archive;
    addAppLogs (archive);
    addInstallerLogs (archive);
    addRecords (archive);
    archive.add ("system.txt", systemSummary (input.programVersion));
    archive.add ("library.json", platform::jsonText (librarySummary (input), 0));

    juce::MemoryOutputStream bytes;

    if (! archive.write (bytes))
        return juce::Result::fail (failureText (platform::FileWriteError::writeFailed, spanish));

    // The free name is chosen only after the ZIP is built, just before the write.
    const auto target = freeArchiveName (folder);
    const auto error = platform::replaceFileAtomically (target, bytes.getData(), bytes.getDataSize());

    if (error != platform::FileWriteError::none)
    {
        platform::appLog ("diagnostics not exported to " + folder.getFullPathName());
        return juce::Result::fail (failureText (error, spanish));
    }

    // written is set only on success; on failure it keeps whatever the caller passed in.
    written = target;
    platform::appLog ("diagnostics exported to " + target.getFullPathName());
    return juce::Result::ok();
}
} // namespace kvl
