#include "tools/bench-support/LargePackage.h"

#include <cstdio>

namespace kvl::bench
{
juce::Result prepareLargePackageFixtures (const juce::File& folder, const juce::String& packageName, juce::int64 bytes)
{
    const juce::File source (KVL_STANDIN_FIXTURES_DIR);

    if (! folder.createDirectory() || ! source.isDirectory())
        return juce::Result::fail ("no fixtures at " + source.getFullPathName());

    // Only JSON files directly in the source folder are copied, not subfolders.
    for (const auto& file : source.findChildFiles (juce::File::findFiles, false, "*.json"))
        if (! file.copyFileTo (folder.getChildFile (file.getFileName())))
            return juce::Result::fail ("cannot copy " + file.getFileName());

    auto packagesFile = folder.getChildFile ("packages.json");
    auto packages = juce::JSON::parse (packagesFile);

    // If packages.json is missing or unparsable, there is no array and the function falls through
    // to the not-found failure.
    if (auto* list = packages["packages"].getArray())
        for (auto& package : *list)
            if (package["filename"].toString() == packageName)
                if (auto* description = package.getDynamicObject())
                {
                    // The object is held by reference inside the parsed var, so this edits
                    // packages itself; only the first matching entry is changed.
                    description->setProperty ("size", bytes);
                    return packagesFile.replaceWithText (juce::JSON::toString (packages)) ? juce::Result::ok()
                                                                                          : juce::Result::fail ("cannot write packages.json");
                }

    return juce::Result::fail (packageName + " is not in the fixtures");
}
juce::Result startWithLargePackage (BenchService& service,
                                    const juce::File& work,
                                    const juce::String& packageName,
                                    juce::int64 bytes,
                                    const juce::StringArray& extraArguments)
{
    const auto fixtures = work.getChildFile ("fixtures");

    if (auto prepared = prepareLargePackageFixtures (fixtures, packageName, bytes); prepared.failed())
        return prepared;

    std::printf ("Starting the stand-in service with a %lld-byte package...\n", (long long) bytes);
    std::fflush (stdout);

    // The fixtures argument comes first, so the extra arguments follow it.
    juce::StringArray arguments { "--fixtures", fixtures.getFullPathName() };
    arguments.addArray (extraArguments);
    // Up to 600 seconds, since building a large package on the first start is slow.
    return service.start (work.getChildFile ("state"), arguments, 600);
}
} // namespace kvl::bench
