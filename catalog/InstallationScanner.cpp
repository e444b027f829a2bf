#include "catalog/InstallationScanner.h"

#include "catalog/BundlePlaces.h"
#include "platform/ChildPath.h"
#include "platform/Locations.h"
#include "platform/PropertyListKeys.h"

#include <algorithm>
#include <map>
#include <optional>

namespace kvl
{
namespace
{
    constexpr const char* levelScopeSlug = "kvl-levelscope";

    juce::String patternFor (const juce::String& label)
    {
        if (label == "APP")
            return "*.app";

        if (label == "AU")
            return "*.component";

        return "*.vst3";
    }

    struct BundleInfo
    {
        juce::String identifier;
        juce::String shortVersion;
        juce::String version;
        juce::String executable;
    };

    // The keys are read from the top-level dictionary as written: a repeated key
    // keeps its last value, and values are not trimmed. Only these four are
    // read, without the document's tree: a rescan reads thousands of them.
    std::optional<BundleInfo> readBundleInfo (const juce::File& bundle)
    {
        static constexpr std::string_view keys[] = { "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion", "CFBundleExecutable" };
        auto values = platform::readPropertyListFileValues (bundle.getChildFile ("Contents/Info.plist"), keys);

        if (! values.has_value())
            return std::nullopt;

        return BundleInfo { std::move ((*values)[0]), std::move ((*values)[1]), std::move ((*values)[2]), std::move ((*values)[3]) };
    }

    // The executable must lie in the bundle's own "Contents/MacOS": a name that
    // is a path could point the check at any file on the disk.
    bool hasExecutable (const juce::File& bundle, const juce::String& name)
    {
        if (name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
            return false;

        return platform::childPath (bundle.getChildFile ("Contents/MacOS"), name).existsAsFile();
    }

    using Roots = std::vector<std::pair<juce::File, juce::String>>;

    // The installations of several products, from one listing of each root and
    // one reading of each candidate's Info.plist. result[i] is what a scan of
    // products[i] alone finds: the order is root order, then listing order.
    std::vector<std::vector<Installation>> scanRootsOnce (const std::vector<const Product*>& products, const Roots& roots)
    {
        std::vector<std::vector<Installation>> result (products.size());
        std::map<juce::String, std::vector<size_t>> productsById;
        juce::StringArray applicationNames;

        for (size_t i = 0; i < products.size(); ++i)
        {
            if (products[i]->bundleId.isNotEmpty())
                productsById[products[i]->bundleId].push_back (i);

            applicationNames.addArray (products[i]->applicationNames);
        }

        for (const auto& [folder, label] : roots)
        {
            const bool applications = label == "APP";

            if (applications && applicationNames.isEmpty())
                continue;

            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, patternFor (label), juce::File::findFilesAndDirectories))
            {
                const auto& child = entry.getFile();
                const auto name = child.getFileNameWithoutExtension();

                // Only applications some product is named after are opened.
                if (applications && ! applicationNames.contains (name))
                    continue;

                const auto info = readBundleInfo (child);

                if (! info.has_value())
                    continue;

                const auto owners = productsById.find (info->identifier);

                if (owners == productsById.end() || ! hasExecutable (child, info->executable))
                    continue;

                const auto version = info->shortVersion.isNotEmpty() ? info->shortVersion : info->version;

                for (const auto i : owners->second)
                    if (! applications || products[i]->applicationNames.contains (name))
                        result[i].push_back ({ label, version, child });
            }
        }

        return result;
    }

    // The effect bundle counts as installed only when every member is; its
    // installations are the members', each label prefixed with the member's
    // name. Members are found by their own identifiers, never the bundle's.
    std::vector<Installation> effectBundleInstallations (const std::vector<Product>& members,
                                                         const std::vector<std::vector<Installation>>& found)
    {
        std::vector<Installation> result;

        for (size_t i = 0; i < members.size(); ++i)
        {
            if (found[i].empty())
                return {};

            for (auto installation : found[i])
            {
                installation.format = members[i].name + " " + installation.format;
                result.push_back (std::move (installation));
            }
        }

        return result;
    }
} // namespace

std::vector<Installation> scanInstallationRoots (const Product& product, const Roots& roots)
{
    return scanRootsOnce ({ &product }, roots).front();
}

std::vector<Installation> scanInstallations (const Product& product)
{
    return scanLibraryInstallations ({ product }).front();
}

std::vector<std::vector<Installation>> scanLibraryInstallations (const std::vector<Product>& products)
{
    // The effect bundle's members come from the catalog, in catalog order, and
    // are scanned beside the products themselves.
    const auto bundle = std::find_if (products.begin(), products.end(), isEffectBundle);
    const auto members = bundle != products.end() ? bundleProducts (*bundle) : std::vector<Product>();

    std::vector<const Product*> scanned;

    for (const auto& product : products)
        if (! isEffectBundle (product))
            scanned.push_back (&product);

    for (const auto& member : members)
        scanned.push_back (&member);

    auto found = scanRootsOnce (scanned, installationRoots());
    const std::vector<std::vector<Installation>> memberFound (found.end() - (std::ptrdiff_t) members.size(), found.end());
    std::vector<std::vector<Installation>> result;
    size_t next = 0;

    for (const auto& product : products)
        result.push_back (isEffectBundle (product) ? effectBundleInstallations (members, memberFound)
                                                   : std::move (found[next++]));

    return result;
}

juce::Result validateLevelScopeUpdate (const Product& product,
                                       const std::vector<Installation>& installations,
                                       const juce::String& expectedVersion)
{
    if (product.slug != levelScopeSlug)
        return juce::Result::ok();

    if (expectedVersion.isEmpty())
        return juce::Result::fail ("El servidor no ha indicado la version de Levelscope; "
                                   "no se puede verificar la actualizacion.");

    for (const juce::String format : { "AU", "VST3", "APP" })
    {
        bool found = false;

        for (const auto& installation : installations)
        {
            if (installation.format != format)
                continue;

            found = true;

            if (installation.version != expectedVersion)
                return juce::Result::fail ("Levelscope: " + format + " sigue en " + installation.version
                                           + "; se esperaba " + expectedVersion
                                           + ". Ruta: " + installation.bundle.getFullPathName());
        }

        if (! found)
            return juce::Result::fail ("Levelscope: no se detecta " + format + " tras la actualizacion.");
    }

    return juce::Result::ok();
}
} // namespace kvl
