/*
 * Plans and runs a product's uninstallation. uninstallScope gathers bundles from the install
 * record, or from the scanner's installations when none of the recorded ones is left, and sorts
 * each into removable bundles with counts or refused Mac paths; uninstallScopeLines turns those
 * bundles into confirmation lines. uninstallProduct checks each bundle again, runs one privileged
 * removal with a fresh work folder, sees what is still there, rescans the entries and deletes the
 * install record only when nothing is left.
 */
#include "install/Uninstall.h"

#include "catalog/BundlePlaces.h"
#include "install/InstallRecordStore.h"
#include "install/PackageDownload.h"
#include "install/RemovalCommand.h"
#include "platform/AppLog.h"
#include "platform/Bilingual.h"
#include "platform/Locations.h"

#include <sys/stat.h>

namespace kvl
{
namespace
{
    bool existsWithoutFollowing (const juce::File& file)
    {
        struct stat info
        {
        };
        // lstat looks at a link itself, so a dangling link still counts as present and a link is
        // never judged by its target.
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
    }

    /** Only a direct child of a plug-in or application folder is removed,
        and only when every folder from the emulated Mac's "/" down to it is
        a real folder: a linked folder on the way would take the removal
        somewhere else. */
    bool isRemovablePlace (const juce::File& bundle)
    {
        if (! isInInstallationRoot (bundle))
            return false;

        const auto top = platform::root();

        // The walk runs from the bundle's parent up to the root; any folder outside the root
        // returns false, which also ends the loop before it climbs past the file system's top.
        for (auto folder = bundle.getParentDirectory(); folder != top; folder = folder.getParentDirectory())
            if (! folder.isAChildOf (top) || folder.isSymbolicLink() || ! folder.isDirectory())
                return false;

        return true;
    }

    UninstallBundle counted (const juce::File& bundle)
    {
        UninstallBundle result;
        result.bundle = bundle;
        result.macPath = platform::macPathOf (bundle);

        const auto contents = readBundleContents (bundle, false);

        // A bundle whose first item is a link is shown as a link with no files or bytes, since the
        // removal takes only the link.
        if (! contents.items.empty() && contents.items.front().type == BundleItem::Type::link)
        {
            result.link = true;
            return result;
        }

        result.files = countFiles (contents.items);
        result.bytes = totalFileBytes (contents.items);
        return result;
    }

    /** Adds a bundle that is there to the scope, or to what it refuses. */
    void consider (UninstallScope& scope, const juce::File& bundle)
    {
        const auto path = platform::macPathOf (bundle);

        // A bundle already listed or refused under the same Mac path is skipped, so a record
        // naming it twice counts it once.
        if (! existsWithoutFollowing (bundle) || scope.refused.contains (path)
            || std::any_of (scope.bundles.begin(), scope.bundles.end(), [&path] (const UninstallBundle& b)
                            { return b.macPath == path; }))
            return;

        if (isRemovablePlace (bundle))
            scope.bundles.push_back (counted (bundle));
        else
            scope.refused.add (path);
    }

    juce::String sizeText (juce::int64 bytes, bool spanish)
    {
        // Below 1000 the exact count is shown; units step by 1000, not 1024.
        if (bytes < 1000)
            return juce::String (bytes) + " bytes";

        const char* units[] = { "KB", "MB", "GB", "TB" };
        // 1,234,567 bytes gives 1234.567 KB, which is at least 999.95, so 1.2 MB (1,2 MB in
        // Spanish); the 999.95 bound makes 999,960 bytes read 1.0 MB rather than 1000.0 KB.
        auto value = (double) bytes / 1000.0;
        int unit = 0;

        while (value >= 999.95 && unit < 3)
        {
            value /= 1000.0;
            ++unit;
        }

        auto number = juce::String (value, 1);
        return (spanish ? number.replaceCharacter ('.', ',') : number) + " " + units[unit];
    }

    juce::String filesText (int files, bool spanish)
    {
        if (files == 1)
            return spanish ? "1 archivo" : "1 file";

        return juce::String (files) + (spanish ? " archivos" : " files");
    }

    std::vector<UninstallBundle> stillThere (const std::vector<UninstallBundle>& bundles)
    {
        std::vector<UninstallBundle> remaining;

        for (const auto& bundle : bundles)
            if (existsWithoutFollowing (bundle.bundle))
                remaining.push_back (counted (bundle.bundle));

        return remaining;
    }

    juce::String remainingMessage (const UninstallScope& scope, const std::vector<UninstallBundle>& remaining, const juce::File& workFolder, bool spanish)
    {
        juce::StringArray paths;

        for (const auto& bundle : remaining)
            paths.add (bundle.macPath);

        return (spanish ? "No se ha podido desinstalar " + scope.product.name + " por completo. Quedan: "
                        : "Could not uninstall " + scope.product.name + " completely. Still there: ")
               + paths.joinIntoString (", ") + (spanish ? ". Registro: " : ". Log: ") + workFolder.getFullPathName();
    }

    /** Runs the removal; the text that ends the uninstallation before
        anything is checked again, or empty. */
    juce::String runRemoval (const juce::Array<juce::File>& items,
                             const juce::File& workFolder,
                             bool spanish,
                             const std::function<bool()>& cancelled,
                             const detail::MacCommandExecutor& executor)
    {
        const auto command = detail::removalCommand (items);
        const auto log = workFolder.getChildFile ("removal.log");
        // A given executor replaces the real run, and the cancel check reaches only the real one.
        const auto ran = executor ? executor (command, log, false) : detail::executeMacCommand (command, log, false, cancelled);

        // A failed run whose output holds "(-128)" ends with the declined-permission text; any
        // other failure returns empty, and the caller judges by what is left.
        if (ran.exitCode != 0 && ran.output.contains ("(-128)"))
            return platform::bilingual (spanish,
                                        "Has cancelado el permiso de administrador. No se ha eliminado nada.",
                                        "You declined the administrator permission. Nothing was removed.");

        return {};
    }
} // namespace

std::vector<Product> companionsOf (const Product& product, const std::vector<LibraryEntry>& entries)
{
    std::vector<Product> companions;

    for (const auto& entry : entries)
        if (entry.product.includedWith.isNotEmpty() && entry.product.includedWith == product.slug && ! entry.installations.empty())
            companions.push_back (entry.product);

    return companions;
}

UninstallScope uninstallScope (const LibraryEntry& entry, const std::vector<LibraryEntry>& entries)
{
    UninstallScope scope;
    scope.product = entry.product;
    scope.companions = companionsOf (entry.product, entries);

    const auto reading = readInstallRecord (entry.product);
    scope.recordProblem = reading.problem;
    scope.fromRecord = reading.record.has_value();

    if (scope.fromRecord)
        for (const auto& path : reading.record->bundles)
            consider (scope, platform::macPath (path));

    // A record none of whose bundles is left describes an installation that
    // is gone; what the scanner finds now was put there another way.
    if (scope.bundles.empty() && scope.refused.isEmpty())
    {
        scope.fromRecord = false;

        for (const auto& installation : entry.installations)
            consider (scope, installation.bundle);
    }

    return scope;
}

juce::StringArray uninstallScopeLines (const UninstallScope& scope, bool spanish)
{
    juce::StringArray lines;

    for (const auto& bundle : scope.bundles)
    {
        if (bundle.link)
            lines.add (bundle.macPath + platform::bilingual (spanish, " — enlace simbólico (solo se elimina el enlace)", " — symbolic link (only the link is removed)"));
        else
            lines.add (bundle.macPath + juce::String::fromUTF8 (" — ") + filesText (bundle.files, spanish) + ", " + sizeText (bundle.bytes, spanish));
    }

    return lines;
}

UninstallOutcome uninstallProduct (const UninstallScope& scope,
                                   std::vector<LibraryEntry> entries,
                                   bool spanish,
                                   const std::function<bool()>& cancelled,
                                   const detail::MacCommandExecutor& executor)
{
    UninstallOutcome outcome;
    juce::Array<juce::File> items;

    // The disk may have changed since the confirmation was shown.
    for (const auto& bundle : scope.bundles)
        if (isRemovablePlace (bundle.bundle) && existsWithoutFollowing (bundle.bundle))
            items.add (bundle.bundle);

    // A fresh Uuid gives each run its own folder for the removal log.
    const auto workFolder = packageDownloadDirectory().getChildFile ("KVL-mac-uninstall-" + juce::Uuid().toString());

    if (items.isEmpty())
    {
        outcome.message = platform::bilingual (spanish, "No hay nada que desinstalar.", "There is nothing to uninstall.");
    }
    else if (! workFolder.createDirectory())
    {
        outcome.message = platform::bilingual (spanish, "No se pudo preparar la desinstalación.", "Could not prepare the uninstallation.");
    }
    else
    {
        outcome.message = runRemoval (items, workFolder, spanish, cancelled, executor);
    }

    // What is left is checked in every branch, so a run that removed nothing reports all its
    // bundles as remaining.
    outcome.remaining = stillThere (scope.bundles);
    outcome.removed = outcome.remaining.empty();
    scanEntries (entries);
    outcome.entries = std::move (entries);

    // The record goes only when every bundle is gone; a partial removal keeps it, so a later scope
    // can still read it.
    if (outcome.removed)
        removeInstallRecord (scope.product.slug);

    // A message set earlier (nothing to uninstall, preparation failed, permission declined) is
    // kept; otherwise the text reports success or lists the remaining paths along with the work
    // folder.
    if (outcome.message.isEmpty())
        outcome.message = outcome.removed ? (spanish ? scope.product.name + " desinstalado." : scope.product.name + " uninstalled.")
                                          : remainingMessage (scope, outcome.remaining, workFolder, spanish);

    // The count is the scope's bundles minus those still there, for example 3 of 3 when all of
    // them went.
    platform::appLog ("uninstall " + scope.product.slug + ": " + juce::String (scope.bundles.size() - outcome.remaining.size()) + " of "
                      + juce::String (scope.bundles.size()) + " bundles removed, log folder " + workFolder.getFullPathName());
    return outcome;
}
} // namespace kvl
