/*
 * Prepares the shelf folder whose package files the service serves, and finds files in it.
 * PackageShelf::prepare walks the descriptions. Those with a build recipe get a real package from
 * buildPackage, rebuilt only when their fingerprint in BuildRecords differs. The rest get a
 * placeholder of the stated size: a marker line, a JSON header, then filler bytes. An existing
 * file that is neither a placeholder nor a recorded build is left untouched. After each file, the
 * description's size becomes the file's real size, and the records are saved once every package
 * succeeds.
 */
#include "Packages.h"

#include "BuildRecords.h"
#include "Filler.h"
#include "PackageBuilder.h"

namespace kvl::standin
{
namespace
{
    // Changes whenever the builder makes different files from the same
    // recipe, so that packages built by an older service are made again.
    constexpr const char* builderRevision = "packages-2";

    // The first line of every placeholder. isPlaceholder checks only this line.
    constexpr const char* placeholderMarker = "KVL-STANDIN-PLACEHOLDER-PACKAGE";

    std::string placeholderHeader (const PackageDescription& package)
    {
        auto description = std::make_unique<juce::DynamicObject>();
        description->setProperty ("product", juce::String (package.product));
        description->setProperty ("platform", juce::String (package.platform));
        description->setProperty ("version", juce::String (package.version));
        description->setProperty ("filename", juce::String (package.filename));
        description->setProperty ("size", package.size);

        return std::string (placeholderMarker) + "\n" + juce::JSON::toString (juce::var (description.release()), true).toStdString() + "\n";
    }

    bool isCurrentPlaceholder (const juce::File& file, const PackageDescription& package, const std::string& header)
    {
        // The size check rejects cheaply. After it, only the first min(header, size) bytes are
        // compared, so a size smaller than the header still matches its truncated header.
        if (file.getSize() != package.size)
            return false;

        juce::FileInputStream input (file);
        std::string start (std::min (header.size(), static_cast<size_t> (package.size)), '\0');
        return input.openedOk() && input.read (start.data(), static_cast<int> (start.size())) == static_cast<int> (start.size())
               && header.compare (0, start.size(), start) == 0;
    }

    // Any file whose first line is the marker counts, whatever description it was written for.
    bool isPlaceholder (const juce::File& file)
    {
        juce::FileInputStream input (file);
        return input.openedOk() && input.readNextLine() == placeholderMarker;
    }

    /** A file of the shelf that the service did not make. */
    bool isPlacedByHand (const juce::File& file, const BuildRecords& records)
    {
        return file.existsAsFile() && ! isPlaceholder (file) && ! records.built (file);
    }

    juce::Result writePlaceholder (const juce::File& file, const PackageDescription& package, const std::string& header)
    {
        // The temporary sits in the same folder, so moveFileTo is a rename within the folder. A
        // reader never sees a half-written placeholder.
        const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".part");
        temporary.deleteFile();

        {
            juce::FileOutputStream output (temporary);
            // The header is cut when the size is smaller. For example, a size of 10 writes 10
            // header bytes and no filler.
            const auto headerSize = std::min (static_cast<juce::int64> (header.size()), package.size);
            Filler filler (package.filename);

            if (! output.openedOk() || ! output.write (header.data(), static_cast<size_t> (headerSize))
                || ! filler.writeTo (output, package.size - headerSize))
                return juce::Result::fail ("cannot write " + temporary.getFullPathName());

            output.flush();

            if (output.getStatus().failed())
                return output.getStatus();
        }

        if (! temporary.moveFileTo (file))
            return juce::Result::fail ("cannot move " + temporary.getFullPathName() + " into place");

        return juce::Result::ok();
    }

    juce::Result preparePlaceholder (const juce::File& file, const PackageDescription& package, const BuildRecords& records)
    {
        const auto header = placeholderHeader (package);

        // An up-to-date placeholder is not rewritten, and a file placed by hand is never
        // overwritten.
        if (isCurrentPlaceholder (file, package, header) || isPlacedByHand (file, records))
            return juce::Result::ok();

        return writePlaceholder (file, package, header);
    }

    juce::Result prepareBuilt (const juce::File& file, const PackageDescription& package, const ServiceKeys& keys, const std::vector<kvl::Product>& catalog, BuildRecords& records)
    {
        PackageRecipe recipe;

        if (auto read = readPackageRecipe (package, catalog, recipe); read.failed())
            return read;

        // A change to the builder revision, the recipe text or either public key changes the
        // fingerprint and forces a rebuild.
        const auto fingerprint = fingerprintOf ({ builderRevision,
                                                  juce::JSON::toString (describeRecipe (recipe), true),
                                                  keys.installer.publicKeyHex,
                                                  keys.codeSigning.publicKeyHex });

        if (records.isCurrent (file, fingerprint) || isPlacedByHand (file, records))
            return juce::Result::ok();

        if (auto built = buildPackage (recipe, keys, file); built.failed())
            return built;

        // Remembered only after a successful build, so a failed build is retried next time.
        records.remember (file, fingerprint);
        return juce::Result::ok();
    }
} // namespace

PackageShelf::PackageShelf (juce::File folder)
    : shelf (std::move (folder))
{
}

juce::Result PackageShelf::prepare (std::vector<PackageDescription>& packages, const ServiceKeys& keys, const std::vector<kvl::Product>& catalog)
{
    if (auto created = shelf.createDirectory(); created.failed())
        return created;

    BuildRecords records (shelf);

    for (auto& package : packages)
    {
        const auto file = shelf.getChildFile (package.filename);
        const auto prepared = hasRecipe (package) ? prepareBuilt (file, package, keys, catalog, records)
                                                  : preparePlaceholder (file, package, records);

        // The first failing package stops prepare before records.save, so builds remembered in
        // this call are not saved.
        if (prepared.failed())
            return juce::Result::fail ("packages.json: " + juce::String (package.filename) + ": " + prepared.getErrorMessage());

        package.size = file.getSize();
    }

    return records.save();
}

std::optional<juce::File> PackageShelf::find (const std::string& filename) const
{
    if (! isSafePackageFilename (filename))
        return std::nullopt;

    const auto file = shelf.getChildFile (filename);

    // The parent check rejects names that resolve into a subfolder or outside the shelf.
    if (! file.existsAsFile() || file.getParentDirectory() != shelf)
        return std::nullopt;

    return file;
}

std::string offerSwitch (const std::string& slug, const std::string& platform)
{
    return "offer " + slug + " " + platform;
}

// Packages named first come first, even when not marked offered. Then every other offered package
// of the slug and platform follows in fixture order. The pointers point into fixtures.packages.
std::vector<const PackageDescription*> packagesFor (const Fixtures& fixtures, const std::string& slug, const std::string& platform, const std::string& first)
{
    std::vector<const PackageDescription*> offered;

    for (const auto& package : fixtures.packages)
        if (package.product == slug && package.platform == platform && package.filename == first)
            offered.push_back (&package);

    for (const auto& package : fixtures.packages)
        if (package.product == slug && package.platform == platform && package.offered && package.filename != first)
            offered.push_back (&package);

    return offered;
}
} // namespace kvl::standin
