/*
 * Test helpers that build bundles on disk. bundleKeys gives the usual Info.plist keys for an
 * identifier, version and executable, and makeBundle writes them under Contents as a binary or XML
 * plist and, when asked, adds the executable file named by CFBundleExecutable under
 * Contents/MacOS. utf16 encodes text as UTF-16 in either byte order with its byte-order mark.
 * writeBytes creates the parent folder and writes with a plain stream, which skips the framework's
 * flush to disk.
 */
#include "tests/catalog/BundleFixture.h"

#include "platform/ChildPath.h"

#include <cstdlib>
#include <fstream>

namespace kvl::test
{
PlistEntries bundleKeys (const juce::String& identifier, const juce::String& version, const juce::String& executable)
{
    return { { "CFBundleDevelopmentRegion", "en" },
             { "CFBundleExecutable", executable },
             { "CFBundleIdentifier", identifier },
             { "CFBundlePackageType", "BNDL" },
             { "CFBundleShortVersionString", version },
             { "CFBundleVersion", version } };
}

std::string utf16 (const juce::String& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";

    const auto put = [&] (uint32_t unit)
    {
        // Splits one 16-bit unit into bytes and appends them in the chosen order.
        const char high = (char) (unit >> 8), low = (char) (unit & 0xff);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };

    for (auto c : text)
    {
        // Characters above the 16-bit range become a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, giving 0xD83D and then 0xDE00.
        if (c >= 0x10000)
        {
            put (0xd800 + ((uint32_t (c) - 0x10000) >> 10));
            put (0xdc00 + ((uint32_t (c) - 0x10000) & 0x3ff));
        }
        else
        {
            put ((uint32_t) c);
        }
    }

    return bytes;
}

// Written without the framework's flush to disk: trees of thousands of
// throwaway bundles would otherwise wait on the disk for every file.
void writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
    out.write (static_cast<const char*> (data), (std::streamsize) size);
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

    // If the key appears more than once, the last value is used.
    for (const auto& [key, value] : fixture.keys)
        if (key == "CFBundleExecutable")
            executable = value;

    // No file is written when the keys name no executable, even if withExecutable is set.
    if (fixture.withExecutable && executable.isNotEmpty())
        writeBytes (kvl::platform::childPath (bundle.getChildFile ("Contents/MacOS"), executable), "\x7f"
                                                                                                   "ELF",
                    4);

    return bundle;
}
} // namespace kvl::test
