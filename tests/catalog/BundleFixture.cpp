#include "tests/catalog/BundleFixture.h"

#include "platform/ChildPath.h"

#include <cstdlib>

namespace kvl::test
{
namespace
{
    juce::String escaped (const juce::String& text)
    {
        return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;");
    }
} // namespace

juce::String xmlPlist (const PlistEntries& entries)
{
    juce::String text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         << "<plist version=\"1.0\">\n<dict>\n";

    for (const auto& [key, value] : entries)
        text << "\t<key>" << escaped (key) << "</key>\n\t<string>" << escaped (value) << "</string>\n";

    return text << "</dict>\n</plist>\n";
}

juce::MemoryBlock binaryPlist (const PlistEntries& entries)
{
    auto* dict = plist_new_dict();

    for (const auto& [key, value] : entries)
        plist_dict_set_item (dict, key.toRawUTF8(), plist_new_string (value.toRawUTF8()));

    return binaryOf (dict);
}

juce::MemoryBlock binaryOf (plist_t root)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin (root, &bytes, &length);
    juce::MemoryBlock result (bytes, length);
    plist_to_bin_free (bytes);
    plist_free (root);
    return result;
}

PlistEntries bundleKeys (const juce::String& identifier, const juce::String& version, const juce::String& executable)
{
    return { { "CFBundleDevelopmentRegion", "en" },
             { "CFBundleExecutable", executable },
             { "CFBundleIdentifier", identifier },
             { "CFBundlePackageType", "BNDL" },
             { "CFBundleShortVersionString", version },
             { "CFBundleVersion", version } };
}

void writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);
}

juce::File makeBundle (const juce::File& folder, const juce::String& name, const BundleFixture& fixture)
{
    const auto bundle = folder.getChildFile (name);
    const auto plist = bundle.getChildFile ("Contents/Info.plist");

    if (fixture.binary)
    {
        const auto bytes = binaryPlist (fixture.keys);
        writeBytes (plist, bytes.getData(), bytes.getSize());
    }
    else
    {
        const auto text = xmlPlist (fixture.keys);
        writeBytes (plist, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    juce::String executable;

    for (const auto& [key, value] : fixture.keys)
        if (key == "CFBundleExecutable")
            executable = value;

    if (fixture.withExecutable && executable.isNotEmpty())
        writeBytes (kvl::platform::childPath (bundle.getChildFile ("Contents/MacOS"), executable), "\x7f"
                                                                                                   "ELF",
                    4);

    return bundle;
}
} // namespace kvl::test
