/*
 * Decides where a downloaded package is saved and picks a file name there that does not overwrite
 * an earlier download. Club and free downloads get per-slug subfolders; the companion gets its own
 * folder.
 */
#include "install/PackageTargets.h"

#include "install/PackageDownload.h"
#include "install/PackageOffer.h"
#include "platform/ChildPath.h"

namespace kvl
{
juce::File packageFolder (const Product& product, bool fromClub)
{
    const auto downloads = packageDownloadDirectory();

    if (fromClub)
        return downloads.getChildFile ("Club").getChildFile (product.slug);

    if (product.kind == "free")
        return downloads.getChildFile ("Free").getChildFile (product.slug);

    return downloads;
}

juce::File companionPackageFolder (bool fromClub)
{
    const auto downloads = packageDownloadDirectory();
    return fromClub ? downloads.getChildFile ("Club").getChildFile (companionSlug)
                    : downloads.getChildFile ("Velmira-FX");
}

juce::File freePackageTarget (const juce::File& folder, const juce::String& fileName)
{
    const auto target = platform::childPath (folder, fileName);

    if (! target.exists())
        return target;

    const auto stem = target.getFileNameWithoutExtension();
    const auto extension = target.getFileExtension();
    // The separator keeps numbers apart. If "Tool1.dmg" exists, the next name is "Tool1_2.dmg",
    // not "Tool12.dmg", which could be a different file. If "Tool.dmg" exists, the next name is
    // "Tool2.dmg".
    const auto separator = stem.isNotEmpty() && juce::CharacterFunctions::isDigit (stem.getLastCharacter()) ? "_" : "";

    // The loop has no upper bound; it ends at the first name that does not exist.
    for (int number = 2;; ++number)
        if (const auto candidate = platform::childPath (folder, stem + separator + juce::String (number) + extension); ! candidate.exists())
            return candidate;
}
} // namespace kvl
