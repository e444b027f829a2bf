#include "Packages.h"

#include <array>
#include <cstdint>

namespace kvl::standin
{
namespace
{
    std::string placeholderHeader (const PackageDescription& package)
    {
        auto description = std::make_unique<juce::DynamicObject>();
        description->setProperty ("product", juce::String (package.product));
        description->setProperty ("platform", juce::String (package.platform));
        description->setProperty ("version", juce::String (package.version));
        description->setProperty ("filename", juce::String (package.filename));
        description->setProperty ("size", package.size);

        return "KVL-STANDIN-PLACEHOLDER-PACKAGE\n"
               + juce::JSON::toString (juce::var (description.release()), true).toStdString() + "\n";
    }

    std::uint64_t fnv1a (const std::string& text)
    {
        std::uint64_t hash = 14695981039346656037ull;

        for (auto c : text)
            hash = (hash ^ static_cast<unsigned char> (c)) * 1099511628211ull;

        return hash;
    }

    bool isCurrentPlaceholder (const juce::File& file, const PackageDescription& package, const std::string& header)
    {
        if (file.getSize() != package.size)
            return false;

        juce::FileInputStream input (file);
        std::string start (std::min (header.size(), static_cast<size_t> (package.size)), '\0');
        return input.openedOk() && input.read (start.data(), static_cast<int> (start.size())) == static_cast<int> (start.size())
               && header.compare (0, start.size(), start) == 0;
    }

    bool isPlaceholder (const juce::File& file)
    {
        juce::FileInputStream input (file);
        return input.openedOk() && input.readNextLine() == "KVL-STANDIN-PLACEHOLDER-PACKAGE";
    }

    juce::Result writePlaceholder (const juce::File& file, const PackageDescription& package, const std::string& header)
    {
        const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".part");
        temporary.deleteFile();

        {
            juce::FileOutputStream output (temporary);

            if (! output.openedOk())
                return juce::Result::fail ("cannot create " + temporary.getFullPathName());

            // Filler from a generator seeded by the file name: the same
            // package always has the same bytes, so a test can compare a
            // range of it with a full download from an earlier run.
            auto state = fnv1a (package.filename) | 1u;
            std::array<char, 65536> block {};
            auto remaining = static_cast<size_t> (package.size);
            auto headerLeft = std::string_view (header);

            while (remaining > 0)
            {
                const auto count = std::min (remaining, block.size());

                for (size_t i = 0; i < count; ++i)
                {
                    if (! headerLeft.empty())
                    {
                        block[i] = headerLeft.front();
                        headerLeft.remove_prefix (1);
                        continue;
                    }

                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    block[i] = static_cast<char> (state & 0xff);
                }

                if (! output.write (block.data(), count))
                    return juce::Result::fail ("cannot write " + temporary.getFullPathName());

                remaining -= count;
            }

            output.flush();

            if (output.getStatus().failed())
                return output.getStatus();
        }

        if (! temporary.moveFileTo (file))
            return juce::Result::fail ("cannot move " + temporary.getFullPathName() + " into place");

        return juce::Result::ok();
    }
} // namespace

PackageShelf::PackageShelf (juce::File folder)
    : shelf (std::move (folder))
{
}

juce::Result PackageShelf::prepare (const std::vector<PackageDescription>& packages)
{
    if (auto created = shelf.createDirectory(); created.failed())
        return created;

    for (const auto& package : packages)
    {
        const auto file = shelf.getChildFile (package.filename);
        const auto header = placeholderHeader (package);

        if (file.existsAsFile() && (isCurrentPlaceholder (file, package, header) || ! isPlaceholder (file)))
            continue;

        if (auto written = writePlaceholder (file, package, header); written.failed())
            return written;
    }

    return juce::Result::ok();
}

std::optional<juce::File> PackageShelf::find (const std::string& filename) const
{
    if (! isSafePackageFilename (filename))
        return std::nullopt;

    const auto file = shelf.getChildFile (filename);

    if (! file.existsAsFile() || file.getParentDirectory() != shelf)
        return std::nullopt;

    return file;
}

std::vector<const PackageDescription*> packagesFor (const Fixtures& fixtures, const std::string& slug, const std::string& platform)
{
    std::vector<const PackageDescription*> offered;

    for (const auto& package : fixtures.packages)
        if (package.product == slug && package.platform == platform)
            offered.push_back (&package);

    return offered;
}
} // namespace kvl::standin
