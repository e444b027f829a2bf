#include "catalog/InstallationScanner.h"

#include "platform/ChildPath.h"
#include "platform/Locations.h"
#include "platform/PropertyList.h"

#include <algorithm>
#include <optional>

namespace kvl
{
namespace
{
    constexpr const char* effectBundleSlug = "tavrin-kvl-bundle";
    constexpr const char* effectBundleMembers[] = { "tavrin-kvl-orvane", "tavrin-kvl-pellum", "tavrin-kvl-quirra" };
    constexpr const char* levelScopeSlug = "kvl-levelscope";

    bool isEffectBundleMember (const juce::String& slug)
    {
        return std::any_of (std::begin (effectBundleMembers), std::end (effectBundleMembers), [&slug] (const char* member)
                            { return slug == member; });
    }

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
    // keeps its last value, and values are not trimmed.
    std::optional<BundleInfo> readBundleInfo (const juce::File& bundle)
    {
        const auto plist = platform::readPropertyListFile (bundle.getChildFile ("Contents/Info.plist"));
        auto* dict = plist != nullptr ? plist->getChildByName ("dict") : nullptr;

        if (dict == nullptr)
            return std::nullopt;

        BundleInfo info;

        for (auto* child = dict->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (! child->hasTagName ("key"))
                continue;

            const auto* value = platform::nextValueElement (*child);

            if (value == nullptr)
                break;

            const auto key = child->getAllSubText();
            const auto text = value->getAllSubText();

            if (key == "CFBundleIdentifier")
                info.identifier = text;
            else if (key == "CFBundleShortVersionString")
                info.shortVersion = text;
            else if (key == "CFBundleVersion")
                info.version = text;
            else if (key == "CFBundleExecutable")
                info.executable = text;
        }

        return info;
    }

    // The executable must lie in the bundle's own "Contents/MacOS": a name that
    // is a path could point the check at any file on the disk.
    bool hasExecutable (const juce::File& bundle, const juce::String& name)
    {
        if (name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
            return false;

        return platform::childPath (bundle.getChildFile ("Contents/MacOS"), name).existsAsFile();
    }

    std::vector<Installation> scanEffectBundle()
    {
        std::vector<Installation> result;

        for (const auto& member : catalog())
        {
            if (! isEffectBundleMember (member.slug))
                continue;

            const auto installations = scanInstallations (member);

            // The bundle counts as installed only when every member is.
            if (installations.empty())
                return {};

            for (auto installation : installations)
            {
                installation.format = member.name + " " + installation.format;
                result.push_back (std::move (installation));
            }
        }

        return result;
    }
} // namespace

std::vector<Installation> scanInstallationRoots (const Product& product,
                                                 const std::vector<std::pair<juce::File, juce::String>>& roots)
{
    std::vector<Installation> result;

    for (const auto& [folder, label] : roots)
    {
        const bool applications = label == "APP";

        if (applications && product.applicationNames.isEmpty())
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, patternFor (label), juce::File::findFilesAndDirectories))
        {
            const auto& child = entry.getFile();

            if (applications && ! product.applicationNames.contains (child.getFileNameWithoutExtension()))
                continue;

            const auto info = readBundleInfo (child);

            if (! info.has_value() || info->identifier.isEmpty() || info->identifier != product.bundleId
                || ! hasExecutable (child, info->executable))
                continue;

            result.push_back ({ label,
                                info->shortVersion.isNotEmpty() ? info->shortVersion : info->version,
                                child });
        }
    }

    return result;
}

std::vector<Installation> scanInstallations (const Product& product)
{
    if (product.slug == effectBundleSlug)
        return scanEffectBundle();

    const auto plugIns = platform::systemPlugInsFolder();
    const auto userPlugIns = platform::userHome().getChildFile ("Library/Audio/Plug-Ins");

    return scanInstallationRoots (product,
                                  { { plugIns.getChildFile ("Components"), "AU" },
                                    { plugIns.getChildFile ("VST3"), "VST3" },
                                    { userPlugIns.getChildFile ("Components"), "AU" },
                                    { userPlugIns.getChildFile ("VST3"), "VST3" },
                                    { platform::systemApplicationsFolder(), "APP" },
                                    { platform::userHome().getChildFile ("Applications"), "APP" } });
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
