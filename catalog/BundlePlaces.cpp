/*
 * Maps products to the places where their bundles may lie. There is a fixed list of six roots,
 * each with a format label. The effect bundle expands to its members as found in the catalog, and
 * candidate bundle folders are built from each owner's names and each root's extension.
 * isInInstallationRoot checks the other direction, from a file back to a root.
 */
#include "catalog/BundlePlaces.h"

#include "platform/Locations.h"

#include <algorithm>

namespace kvl
{
namespace
{
    constexpr const char* effectBundleSlug = "tavrin-kvl-bundle";
    constexpr const char* effectBundleMembers[] = { "tavrin-kvl-orvane", "tavrin-kvl-pellum", "tavrin-kvl-quirra" };

    bool isEffectBundleMember (const juce::String& slug)
    {
        // An exact, case-sensitive match against the three member slugs.
        return std::any_of (std::begin (effectBundleMembers), std::end (effectBundleMembers), [&slug] (const char* member)
                            { return slug == member; });
    }

    bool isPlainName (const juce::String& name)
    {
        // Rejects any name that would resolve outside its root once joined to it, such as ".." or
        // "a/b".
        return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
    }

    juce::String extensionFor (const juce::String& label)
    {
        // Any label other than APP and AU falls through to ".vst3".
        return label == "APP" ? ".app" : label == "AU" ? ".component"
                                                       : ".vst3";
    }
} // namespace

std::vector<std::pair<juce::File, juce::String>> installationRoots()
{
    const auto plugIns = platform::systemPlugInsFolder();
    const auto userPlugIns = platform::userHome().getChildFile ("Library/Audio/Plug-Ins");

    return { { plugIns.getChildFile ("Components"), "AU" },
             { plugIns.getChildFile ("VST3"), "VST3" },
             { userPlugIns.getChildFile ("Components"), "AU" },
             { userPlugIns.getChildFile ("VST3"), "VST3" },
             { platform::systemApplicationsFolder(), "APP" },
             { platform::userHome().getChildFile ("Applications"), "APP" } };
}

bool isEffectBundle (const Product& product)
{
    return product.slug == effectBundleSlug;
}

std::vector<Product> bundleProducts (const Product& product)
{
    if (! isEffectBundle (product))
        return { product };

    std::vector<Product> members;

    // An empty catalog, or one without the members, gives an empty list here, so the bundle then
    // has no folders at all.
    for (const auto& candidate : catalog())
        if (isEffectBundleMember (candidate.slug))
            members.push_back (candidate);

    return members;
}

std::vector<juce::File> knownBundleFolders (const Product& product)
{
    std::vector<juce::File> folders;

    for (const auto& owner : bundleProducts (product))
    {
        for (const auto& [root, label] : installationRoots())
        {
            // Application roots take the application names and plug-in roots the file names.
            // Example: the file name "X" in the user's VST3 root gives "X.vst3" there.
            const auto& names = label == "APP" ? owner.applicationNames : owner.fileNames;

            for (const auto& name : names)
                if (isPlainName (name))
                    folders.push_back (root.getChildFile (name + extensionFor (label)));
        }
    }

    return folders;
}

bool isInInstallationRoot (const juce::File& file)
{
    const auto parent = file.getParentDirectory();
    const auto roots = installationRoots();

    // The parent must equal a root exactly, so a file nested two levels down is never accepted.
    return isPlainName (file.getFileName())
           && std::any_of (roots.begin(), roots.end(), [&parent] (const auto& root)
                           { return root.first == parent; });
}
} // namespace kvl
