#include "tools/bench-support/LargePackage.h"

namespace kvl::bench
{
juce::Result prepareLargePackageFixtures (const juce::File& folder, const juce::String& packageName, juce::int64 bytes)
{
    const juce::File source (KVL_STANDIN_FIXTURES_DIR);

    if (! folder.createDirectory() || ! source.isDirectory())
        return juce::Result::fail ("no fixtures at " + source.getFullPathName());

    for (const auto& file : source.findChildFiles (juce::File::findFiles, false, "*.json"))
        if (! file.copyFileTo (folder.getChildFile (file.getFileName())))
            return juce::Result::fail ("cannot copy " + file.getFileName());

    auto packagesFile = folder.getChildFile ("packages.json");
    auto packages = juce::JSON::parse (packagesFile);

    if (auto* list = packages["packages"].getArray())
        for (auto& package : *list)
            if (package["filename"].toString() == packageName)
                if (auto* description = package.getDynamicObject())
                {
                    description->setProperty ("size", bytes);
                    return packagesFile.replaceWithText (juce::JSON::toString (packages)) ? juce::Result::ok()
                                                                                          : juce::Result::fail ("cannot write packages.json");
                }

    return juce::Result::fail (packageName + " is not in the fixtures");
}
} // namespace kvl::bench
