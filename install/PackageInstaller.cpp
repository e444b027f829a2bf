/*
 * Turns a downloaded package into an installation. On macOS the installer is found, unpacking a
 * ZIP first, and handed to the system installer or prepared for a shared administrator prompt. For
 * Windows VST3 payloads the plug-ins are copied into the user's VST3 folder. ZIPs are checked
 * before extraction into a new sibling folder, then checked again by size afterwards. VST3
 * installs go through Vst3Swap: every plug-in is copied into a hidden staging folder first, then
 * each old copy is moved to a backup and the new one moved in, and all of it is undone in reverse
 * if one move fails.
 */
#include "install/PackageInstaller.h"

#include "install/ZipEntryChecks.h"
#include "platform/ChildPath.h"
#include "platform/Desktop.h"

#include <vector>

namespace kvl
{
namespace
{
    // The one product whose plug-in names are fixed here rather than taken from product.fileNames.
    constexpr const char* effectBundleSlug = "tavrin-kvl-bundle";

    // A lower-cased UUID that gives each extraction folder and staging folder a name unlikely to
    // clash with an earlier one.
    juce::String freshUuid()
    {
        return juce::Uuid().toString().toLowerCase();
    }

    //==============================================================================
    bool writeEntry (juce::ZipFile& zip, int index, const juce::File& folder)
    {
        const auto& entry = *zip.getEntry (index);
        const auto name = entry.filename.replaceCharacter ('\\', '/');
        const auto target = kvl::platform::childPath (folder, name);

        // Names use '/' whatever separator the archive holds. An entry ending in '/', or one that
        // resolves to the folder itself, only creates a directory.
        if (name.endsWithChar ('/') || target == folder)
            return target.createDirectory().wasOk();

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        // The output stream appends, so an earlier entry of the same name goes first.
        if (in == nullptr || ! target.getParentDirectory().createDirectory() || ! target.deleteFile())
            return false;

        // Opened only after the old file is gone, so this entry's bytes start at offset 0.
        juce::FileOutputStream out (target);

        if (out.failedToOpen())
            return false;

        // An entry that inflates past its declared size stops one byte
        // over it, which the size check after extraction then rejects.
        out.writeFromInputStream (*in, entry.uncompressedSize + 1);
        // The status after the flush reveals a buffered write that failed.
        out.flush();
        return out.getStatus().wasOk();
    }

    // Folders are skipped. Every file entry must exist with exactly its declared size, which
    // catches both short writes and the one extra byte writeEntry allows.
    bool extractionIsComplete (juce::ZipFile& zip, const juce::File& folder)
    {
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto& entry = *zip.getEntry (i);
            const auto name = entry.filename.replaceCharacter ('\\', '/');

            if (name.endsWithChar ('/'))
                continue;

            const auto file = kvl::platform::childPath (folder, name);

            if (! file.existsAsFile() || file.getSize() != entry.uncompressedSize)
                return false;
        }

        return true;
    }

    /** Unpacks a ZIP into a new folder beside it. Every entry is checked
        before anything is written, and no link is ever created, so nothing
        can land outside the folder. */
    juce::Result extractPackage (const juce::File& zipFile, juce::File& folder, bool spanish = true)
    {
        // Names are checked on the raw archive first. If it cannot be opened, that check is
        // skipped, and the ZipFile checks below still run.
        if (juce::FileInputStream archive (zipFile); archive.openedOk())
            if (const auto names = checkZipEntryNames (archive); names.failed())
                return names;

        juce::ZipFile zip (zipFile);

        // checkZipEntries gets the free space of the ZIP's volume, which is where the sibling
        // folder is created.
        if (const auto checked = checkZipEntries (zip, zipFile.getParentDirectory().getBytesFreeOnVolume(), spanish); checked.failed())
            return checked;

        // A new UUID for every call, so extracting the same ZIP again never writes into an earlier
        // folder.
        folder = zipFile.getSiblingFile ("KVL-extracted-" + freshUuid());

        // Every failure from here on deletes the partly filled folder before returning.
        const auto failExtraction = [&folder] (const juce::String& message)
        {
            folder.deleteRecursively (false);
            return juce::Result::fail (message);
        };

        if (folder.createDirectory().failed())
            return failExtraction ("No se pudo extraer el instalador.");

        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (! writeEntry (zip, i, folder))
                return failExtraction ("No se pudo extraer el instalador.");

        if (! extractionIsComplete (zip, folder))
            return failExtraction ("La extraccion esta incompleta. Comprueba el espacio libre y reintenta.");

        return juce::Result::ok();
    }

    /** The installer the system installer is to run for a downloaded
        package: the package itself, or the one inside a ZIP, unpacked
        beside it. */
    juce::Result installerOf (const juce::File& package, juce::File& installer, bool spanish)
    {
        // A package that is not a ZIP is returned as it is; only a ZIP is unpacked and searched.
        installer = package;

        if (! package.hasFileExtension ("zip"))
            return juce::Result::ok();

        juce::File folder;

        if (const auto extracted = extractPackage (package, folder, spanish); extracted.failed())
            return extracted;

        // The extracted folder stays in place, because the installer found in it is run from
        // there.
        return detail::findMacInstaller (folder, installer);
    }

    //==============================================================================
    /** True when neither the file nor any folder above it is a symbolic link. */
    bool safeInstallPath (const juce::File& file)
    {
        // An empty path has no parents to walk, so it is refused outright.
        if (file.getFullPathName().isEmpty())
            return false;

        // Checks the file itself and then each parent, up to and including the root.
        for (auto current = file;; current = current.getParentDirectory())
        {
            if (current.isSymbolicLink())
                return false;

            if (current.isRoot())
                return true;
        }
    }

    juce::StringArray wantedPlugInNames (const Product& product)
    {
        // For the bundle, the three names are fixed, and findWindowsPlugIns then requires all
        // three.
        if (product.slug == effectBundleSlug)
            return { "KVL Orvane", "KVL Pellum", "KVL Quirra" };

        return product.fileNames;
    }

    // Example: in folder/A.vst3/Contents/B.vst3, B has A.vst3 above it and is skipped, so only A
    // counts as a plug-in.
    bool isNestedInBundle (const juce::File& match, const juce::File& folder)
    {
        for (auto parent = match.getParentDirectory(); parent.isAChildOf (folder); parent = parent.getParentDirectory())
            if (parent.hasFileExtension ("vst3"))
                return true;

        return false;
    }

    // Reads a 16-bit value at the start of the file, a 32-bit offset stored at byte 60, then a
    // 32-bit and a 16-bit value at that offset; all three values must match. The bounds checks
    // keep every read inside the file: a file under 64 bytes, or an offset below 64 or within 6
    // bytes of the end (the 4 plus 2 bytes read there), is refused.
    bool isWindowsX64Binary (const juce::File& binary)
    {
        if (! binary.existsAsFile())
            return false;

        juce::FileInputStream in (binary);

        if (! in.openedOk())
            return false;

        const auto length = in.getTotalLength();

        if (length < 64 || (juce::uint16) in.readShort() != 0x5a4d || ! in.setPosition (60))
            return false;

        // Read as unsigned, so a large stored offset cannot become negative.
        const auto headerOffset = (juce::int64) (juce::uint32) in.readInt();

        if (headerOffset < 64 || headerOffset > length - 6 || ! in.setPosition (headerOffset))
            return false;

        return (juce::uint32) in.readInt() == 0x00004550 && (juce::uint16) in.readShort() == 0x8664;
    }

    juce::Result findWindowsPlugIns (const juce::File& folder, const Product& product, juce::Array<juce::File>& taken)
    {
        const auto wanted = wantedPlugInNames (product);

        // Files and folders both count, because a .vst3 may be a single file or a bundle folder.
        for (const auto& match : folder.findChildFiles (juce::File::findFilesAndDirectories,
                                                        true,
                                                        "*.vst3",
                                                        juce::File::FollowSymlinks::noCycles))
        {
            // Only names the product expects are taken, compared without the extension and with
            // case as stored.
            if (! wanted.contains (match.getFileNameWithoutExtension()) || isNestedInBundle (match, folder))
                continue;

            // A bundle's binary is <name>.vst3/Contents/x86_64-win/<name>.vst3; a single-file
            // plug-in is its own binary.
            const auto binary = match.isDirectory()
                                    ? match.getChildFile ("Contents/x86_64-win").getChildFile (match.getFileName())
                                    : match;

            // A wanted plug-in without a valid binary fails the whole payload rather than being
            // skipped.
            if (! isWindowsX64Binary (binary))
                return juce::Result::fail ("El ZIP no contiene un VST3 Windows x64 valido para este producto.");

            // Duplicates are judged by file name ignoring case, because two such entries would
            // target the same destination name.
            for (const auto& already : taken)
                if (already.getFileName().equalsIgnoreCase (match.getFileName()))
                    return juce::Result::fail ("El ZIP contiene varias copias del mismo plugin.");

            taken.add (match);
        }

        // Example: a bundle ZIP holding two of the three names has 2 matches, not 3, and fails;
        // any other product needs at least one match.
        if (taken.isEmpty() || (product.slug == effectBundleSlug && taken.size() != 3))
            return juce::Result::fail ("El ZIP no contiene todos los VST3 de este producto.");

        return juce::Result::ok();
    }

    /** Copies the plug-ins into the staging folder and swaps them into
        place, undoing every swap when one fails. Sets keepStaging when a
        backup could not be put back, so the staging folder still holds it. */
    class Vst3Swap
    {
    public:
        Vst3Swap (const juce::File& vst3, const juce::File& stagingFolder)
            : vst3Folder (vst3),
              staging (stagingFolder)
        {
        }

        // Each destination path is checked for symbolic links before its copy is staged, so a
        // linked path is refused before any existing plug-in moves. On failure, earlier copies
        // stay in staging, which the caller deletes.
        juce::Result stage (const juce::Array<juce::File>& plugIns) const
        {
            for (const auto& plugIn : plugIns)
            {
                if (! safeInstallPath (kvl::platform::childPath (vst3Folder, plugIn.getFileName())))
                    return juce::Result::fail ("La ruta VST3 contiene un enlace simbolico.");

                const auto staged = kvl::platform::childPath (staging, plugIn.getFileName());
                const auto copied = plugIn.isDirectory() ? plugIn.copyDirectoryTo (staged) : plugIn.copyFileTo (staged);

                if (! copied)
                    return juce::Result::fail ("No se pudo preparar el plugin. Comprueba el espacio libre.");
            }

            return juce::Result::ok();
        }

        // For each plug-in the old copy goes to backup, the staged copy goes to the destination,
        // and then the pair is recorded. If the move in fails, this plug-in's own backup is put
        // back first, then rollBack undoes the earlier ones.
        juce::Result swap (const juce::Array<juce::File>& plugIns)
        {
            for (const auto& plugIn : plugIns)
            {
                const auto name = plugIn.getFileName();
                const auto destination = kvl::platform::childPath (vst3Folder, name);
                const auto backup = kvl::platform::childPath (staging, name + ".backup");
                // A plug-in with no earlier copy gets no backup, so undoing it only deletes the
                // new copy.
                const auto hadOldCopy = destination.exists();

                if (hadOldCopy && ! destination.moveFileTo (backup))
                {
                    rollBack();
                    return juce::Result::fail ("No se pudo sustituir el plugin. Cierra el DAW y reintenta.");
                }

                if (! kvl::platform::childPath (staging, name).moveFileTo (destination))
                {
                    // If the backup cannot come back, staging must be kept because it now holds
                    // the only old copy.
                    if (hadOldCopy && ! backup.moveFileTo (destination))
                        keepStaging = true;

                    rollBack();
                    return juce::Result::fail ("No se pudo instalar el plugin. Cierra el DAW y reintenta.");
                }

                // Recorded only after both moves worked, so rollBack touches only complete
                // placements.
                placed.push_back ({ destination, backup });
            }

            return juce::Result::ok();
        }

        bool mustKeepStaging() const { return keepStaging; }

    private:
        struct Placement
        {
            juce::File destination, backup;
        };

        // Undoes placements in reverse order: deletes the new copy, then moves the backup back. If
        // the delete fails, the backup stays in staging; either kind of failure marks staging to
        // be kept.
        void rollBack()
        {
            for (auto it = placed.rbegin(); it != placed.rend(); ++it)
            {
                if (! it->destination.deleteRecursively (false))
                    keepStaging = true;
                else if (it->backup.exists() && ! it->backup.moveFileTo (it->destination))
                    keepStaging = true;
            }

            // Cleared so that a second rollBack does nothing.
            placed.clear();
        }

        juce::File vst3Folder, staging;
        std::vector<Placement> placed;
        bool keepStaging = false;
    };
} // namespace

//==============================================================================
juce::Result installPackage (const juce::File& package,
                             const Product& product,
                             PackageInstallOutcome& outcome,
                             const std::function<bool()>& cancelled,
                             bool spanish)
{
    // product plays no part on this path; the macOS installer works from the package alone.
    juce::ignoreUnused (product);
    // Reset first, so every early return reports nothing installed.
    outcome.installed = false;

    if (cancelled && cancelled())
        return juce::Result::fail ("Instalacion cancelada.");

    juce::File installer;

    if (const auto found = installerOf (package, installer, spanish); found.failed())
        return found;

    // The empty executor selects the default command runner, which uses the same cancellation
    // test.
    return detail::installMacPackage (installer, outcome, cancelled, {});
}

// Does everything but the privileged step, so the package can join others under one administrator
// prompt. Ownership of the PreparedMacPackage passes to the caller, and only on success.
PreparedPackage preparePackage (const juce::File& package, const std::function<bool()>& cancelled, bool spanish)
{
    if (cancelled && cancelled())
        return { juce::Result::fail ("Instalacion cancelada."), nullptr };

    juce::File installer;

    if (const auto found = installerOf (package, installer, spanish); found.failed())
        return { found, nullptr };

    auto mac = std::make_unique<detail::PreparedMacPackage> (installer, cancelled, detail::MacCommandExecutor());
    // Copied because result() returns a reference into the object, which is destroyed when a
    // failure returns.
    const auto prepared = mac->result();

    if (prepared.failed())
        return { prepared, nullptr };

    return { juce::Result::ok(), std::move (mac) };
}

// opened tells which file was handed to the default application, or the ZIP itself when none was.
juce::Result openPackage (const juce::File& package, juce::File& opened)
{
    if (! package.exists())
        return juce::Result::fail ("El paquete descargado no existe.");

    const auto extension = package.getFileExtension().toLowerCase();

    // .exe and .msi, which downloads accept, are refused here.
    if (extension != ".zip" && extension != ".dmg" && extension != ".pkg")
        return juce::Result::fail ("El paquete no contiene un instalador compatible con este sistema.");

    if (extension != ".zip")
    {
        opened = package;

        if (! kvl::platform::openWithDefaultApplication (package))
            return juce::Result::fail ("No se pudo abrir el instalador descargado.");

        return juce::Result::ok();
    }

    juce::File folder;

    // Extracted with extractPackage's default language.
    if (const auto extracted = extractPackage (package, folder); extracted.failed())
        return extracted;

    // Every .dmg is tried before any .pkg; the first candidate the default application opens wins.
    for (const auto* installerExtension : { ".dmg", ".pkg" })
    {
        for (const auto& candidate : folder.findChildFiles (juce::File::findFiles,
                                                            true,
                                                            juce::String ("*") + installerExtension,
                                                            juce::File::FollowSymlinks::noCycles))
        {
            opened = candidate;

            if (kvl::platform::openWithDefaultApplication (candidate))
                return juce::Result::ok();
        }
    }

    // When nothing opened, the ZIP is shown in the file browser so the user can look inside.
    opened = package;
    kvl::platform::revealInFileBrowser (package);
    return juce::Result::fail ("Descarga completada, pero el ZIP no contiene un instalador reconocido.");
}

// Order matters: every plug-in is found and checked before the VST3 folder is touched, all are
// staged before any is swapped, and the staging folder is removed at the end unless it holds a
// backup that could not be put back.
juce::Result installWindowsVst3Payload (const juce::File& folder, const Product& product, const juce::File& vst3Folder)
{
    juce::Array<juce::File> plugIns;

    if (const auto found = findWindowsPlugIns (folder, product, plugIns); found.failed())
        return found;

    // The VST3 folder path must contain no symbolic link before it is created or written to.
    if (! safeInstallPath (vst3Folder) || vst3Folder.createDirectory().failed())
        return juce::Result::fail ("No se pudo crear la carpeta VST3 del usuario.");

    // Staging sits inside the VST3 folder, so the later moves stay within it; the leading dot and
    // the UUID keep it apart from the plug-ins and from earlier runs.
    const auto staging = vst3Folder.getChildFile (".kvl-stage-" + freshUuid());

    if (staging.createDirectory().failed())
        return juce::Result::fail ("No se pudo preparar la instalacion VST3.");

    Vst3Swap swap (vst3Folder, staging);
    auto result = swap.stage (plugIns);

    // Swapping starts only when every plug-in was staged.
    if (result.wasOk())
        result = swap.swap (plugIns);

    if (! swap.mustKeepStaging())
        staging.deleteRecursively (false);

    return result;
}
} // namespace kvl
