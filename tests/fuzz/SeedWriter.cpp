// Writes the fuzz targets' seed corpora: kvl_fuzz_seeds <folder> fills
// <folder>/plist, json, manifest and zip with small valid inputs and the
// hostile shapes the readers are known to refuse.
#include "tools/mac-standins/PropertyListWriter.h"

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
void write (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();

    if (! folder.getChildFile (name).replaceWithData (data, size))
    {
        std::cerr << "cannot write " << folder.getChildFile (name).getFullPathName() << "\n";
        std::exit (1);
    }
}

void write (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    write (folder, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void write (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& block)
{
    write (folder, name, block.getData(), block.getSize());
}

void propertyLists (const juce::File& folder)
{
    const kvl::standin::PlistEntries bundle { { "CFBundleIdentifier", "com.tavrin.velmira" },
                                              { "CFBundleShortVersionString", "3.0.18" },
                                              { "CFBundleVersion", "3018" },
                                              { "CFBundleExecutable", "Velmira" } };

    write (folder, "xml.plist", kvl::standin::xmlPlist (bundle));
    write (folder, "binary.plist", kvl::standin::binaryPlist (bundle));
    write (folder, "doctype.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Tavrin//DTD PLIST 1.0//EN\" \"x.dtd\">\n"
                                    "<plist version=\"1.0\"><dict><key>a</key><array><integer>1</integer><true/><data>AAE=</data></array></dict></plist>");
    write (folder, "quoted-doctype.plist", "<!DOCTYPE plist \"x><plist><?pi?>y\"><plist/>");
    write (folder, "entities.plist", "<!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;&#x41;&amp;</string></plist>");
    write (folder, "cdata.plist", "<plist><!-- c --><string><![CDATA[ x ]]></string></plist>");
}

void json (const juce::File& folder)
{
    write (folder, "session.json", R"({"token":"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0","expires_at":1900000000,"user":{"name":"Ana"}})");
    write (folder, "library.json", R"({"products":[{"slug":"tavrin-velmira","owned":true,"current_version_macos":"3.0.18","price":-1.5e-3}]})");
    write (folder, "numbers.json", "[0,-0,9223372036854775807,-9223372036854775808,1e300,1E-400,0.5,2147483648]");
    write (folder, "strings.json", R"(["\" \\ \/ \b \f \n \r \t \u00e9 \ud83c\udfb9", "caf)" + juce::String::fromUTF8 ("\xc3\xa9") + "\"]");
    write (folder, "nested.json", "[[[[{\"a\":[[[]]]}]]]]");
    write (folder, "literals.json", "{\"t\":true,\"f\":false,\"n\":null,\"e\":{},\"a\":[]}");
}

// The first byte chooses: even takes the rest as the envelope text, odd as
// the payload that the target signs itself.
void manifests (const juce::File& folder)
{
    const juce::String payload = R"({"schema":1,"channel":"stable","version":"0.2.6","macos":{"url":"https://127.0.0.1:48443/updates/KVL-Software-Center-0.2.6.pkg","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","size_bytes":1048576,"filename":"KVL-Software-Center-0.2.6.pkg"}})";
    write (folder, "payload.json", "1" + payload);
    write (folder, "payload-tilde.json", "1" + payload.replace ("\"filename\":\"KVL", "\"filename\":\"~KVL"));
    write (folder, "envelope.json", "0{\"payload\":\"" + juce::Base64::toBase64 (payload) + "\",\"signature\":\"" + juce::String::repeatedString ("A", 86) + "==\"}");
    write (folder, "envelope-empty.json", "0{\"payload\":\"\",\"signature\":\"\"}");
}

juce::MemoryBlock zipOf (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;

    for (const auto& [name, content] : entries)
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), content.length() > 20 ? 9 : 0, name, juce::Time (2026, 0, 1, 0, 0));

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

void zips (const juce::File& folder)
{
    write (folder, "installer.zip", zipOf ({ { "Velmira/Velmira.pkg", juce::String::repeatedString ("xar!", 64) } }));
    write (folder, "folders.zip", zipOf ({ { "dir/", "" }, { "dir//file", "x" }, { "dir/b.dmg", "y" } }));
    write (folder, "unsafe.zip", zipOf ({ { "../evil", "x" }, { "C:stuff", "y" } }));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kvl_fuzz_seeds <folder>\n";
        return 2;
    }

    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    propertyLists (root.getChildFile ("plist"));
    json (root.getChildFile ("json"));
    manifests (root.getChildFile ("manifest"));
    zips (root.getChildFile ("zip"));
    return 0;
}
