#pragma once

#include "catalog/LibraryEntry.h"
#include "install/InstallRecord.h"
#include "install/MacPackageInstaller.h"

#include <functional>
#include <vector>

namespace kvl
{
/** One bundle an uninstallation removes, as the confirmation lists it. */
struct UninstallBundle
{
    juce::File bundle;
    juce::String macPath;
    int files = 0;
    juce::int64 bytes = 0;

    /** The bundle is a symbolic link: only the link goes, never what it
        points at. */
    bool link = false;
};

/** Exactly what uninstalling a product removes. */
struct UninstallScope
{
    Product product;

    /** True when the bundles come from the product's install record; else
        they are those the scanner detects, and recordProblem says why (or
        is none when every bundle of the record was gone). */
    bool fromRecord = false;
    RecordProblem recordProblem = RecordProblem::missing;

    std::vector<UninstallBundle> bundles;

    /** Bundles of the product that will not be touched because they are
        not in a plug-in or application folder, or a folder on their way
        there is a symbolic link: their macOS paths. */
    juce::StringArray refused;

    /** Installed products that came with this one (Velmira FX with
        Velmira): offered for removal too, never removed with it. */
    std::vector<Product> companions;
};

/** The scope of uninstalling entry's product: the bundles of its install
    record that are still there, else (no usable record, or none of its
    bundles left) the bundles the scanner found for it (entry.installations),
    each with its file count and size read from the disk now. entries give
    the companions to offer. */
UninstallScope uninstallScope (const LibraryEntry& entry, const std::vector<LibraryEntry>& entries);

/** The installed entries whose product comes with product (its catalog
    "includedWith" names it). */
std::vector<Product> companionsOf (const Product& product, const std::vector<LibraryEntry>& entries);

/** One line per bundle for the confirmation: its macOS path, number of files
    and size (or that it is a link), in Spanish or English. */
juce::StringArray uninstallScopeLines (const UninstallScope& scope, bool spanish);

/** How an uninstallation ended. */
struct UninstallOutcome
{
    /** True when none of the scope's bundles is left. */
    bool removed = false;

    /** The sentence for the status line. */
    juce::String message;

    /** The bundles still there afterwards, counted again. */
    std::vector<UninstallBundle> remaining;

    /** entries, rescanned after the removal. */
    std::vector<LibraryEntry> entries;
};

/** Removes the scope's bundles behind one administrator prompt (the script
    runner with "rm", through executor, or the default command runner with
    cancelled when it is empty), after checking each again: only direct
    children of the plug-in and application folders, with no symbolic link
    on the way to them. Then rescans entries, and deletes the install record
    when nothing is left. Blocking; runs on a worker thread. */
UninstallOutcome uninstallProduct (const UninstallScope& scope,
                                   std::vector<LibraryEntry> entries,
                                   bool spanish,
                                   const std::function<bool()>& cancelled = {},
                                   const detail::MacCommandExecutor& executor = {});
} // namespace kvl
