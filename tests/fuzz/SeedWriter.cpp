// Writes the fuzz targets' seed corpora: kvl_fuzz_seeds <folder> fills one
// folder per target (<folder>/plist, json, ...) with small valid inputs and
// the hostile shapes the readers are known to refuse.
#include "tools/mac-standins/PropertyListWriter.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
// Creates the folder when needed and writes the named file; any failed write ends the program with
// status 1, so a run that returns 0 wrote every seed.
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
    // The four keys the property-list fuzzer reads, so its streamed and tree readings have values
    // to compare.
    const kvl::standin::PlistEntries bundle { { "CFBundleIdentifier", "com.tavrin.velmira" },
                                              { "CFBundleShortVersionString", "3.0.18" },
                                              { "CFBundleVersion", "3018" },
                                              { "CFBundleExecutable", "Velmira" } };

    write (folder, "xml.plist", kvl::standin::xmlPlist (bundle));
    write (folder, "binary.plist", kvl::standin::binaryPlist (bundle));
    write (folder, "doctype.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Tavrin//DTD PLIST 1.0//EN\" \"x.dtd\">\n"
                                    "<plist version=\"1.0\"><dict><key>a</key><array><integer>1</integer><true/><data>AAE=</data></array></dict></plist>");
    // The quoted identifier holds '>', a plist tag and a processing instruction, so ending the
    // doctype at the first '>' would leave markup behind.
    write (folder, "quoted-doctype.plist", "<!DOCTYPE plist \"x><plist><?pi?>y\"><plist/>");
    write (folder, "entities.plist", "<!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;&#x41;&amp;</string></plist>");
    write (folder, "cdata.plist", "<plist><!-- c --><string><![CDATA[ x ]]></string></plist>");
    // The shapes the reading of a few keys must agree with the tree on.
    write (folder, "keys.plist", "<plist><array/><dict><key>CFBundleIdentifier</key><key>CFBundleVersion</key>\r\n<string> 1&#13;\r<!-- c -->2 </string>"
                                 "<key>CFBundleExecutable</key><array><string>a</string> <![CDATA[b]]></array><key>CFBundleIdentifier</key><string>  </string>"
                                 "<key>CFBundleShortVersionString</key></dict><x/></plist>");
}

void json (const juce::File& folder)
{
    write (folder, "session.json", R"({"token":"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0","expires_at":1900000000,"user":{"name":"Ana"}})");
    write (folder, "library.json", R"({"products":[{"slug":"tavrin-velmira","owned":true,"current_version_macos":"3.0.18","price":-1.5e-3}]})");
    // Negative zero, the int64 extremes, a very large double, an exponent too small for a double,
    // a fraction and one past the 32-bit signed maximum.
    write (folder, "numbers.json", "[0,-0,9223372036854775807,-9223372036854775808,1e300,1E-400,0.5,2147483648]");
    // Every JSON escape with a surrogate pair, then raw non-ASCII UTF-8 bytes.
    write (folder, "strings.json", R"(["\" \\ \/ \b \f \n \r \t \u00e9 \ud83c\udfb9", "caf)" + juce::String::fromUTF8 ("\xc3\xa9") + "\"]");
    // Eight levels deep, well inside the depth of 64 the readers are given.
    write (folder, "nested.json", "[[[[{\"a\":[[[]]]}]]]]");
    write (folder, "literals.json", "{\"t\":true,\"f\":false,\"n\":null,\"e\":{},\"a\":[]}");
}

// The first byte chooses: even takes the rest as the envelope text, odd as
// the payload that the target signs itself.
void manifests (const juce::File& folder)
{
    // Version 0.2.6 is above the 0.2.5 the manifest fuzzer passes; a leading '1' has bit 0 set, so
    // that target signs the rest, while '0' sends the rest as envelope text.
    const juce::String payload = R"({"schema":1,"channel":"stable","version":"0.2.6","macos":{"url":"https://127.0.0.1:48443/updates/KVL-Software-Center-0.2.6.pkg","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","size_bytes":1048576,"filename":"KVL-Software-Center-0.2.6.pkg"}})";
    write (folder, "payload.json", "1" + payload);
    write (folder, "payload-tilde.json", "1" + payload.replace ("\"filename\":\"KVL", "\"filename\":\"~KVL"));
    // 86 'A's and '==' are 88 Base64 characters, decoding to 64 bytes, the detached signature
    // size.
    write (folder, "envelope.json", "0{\"payload\":\"" + juce::Base64::toBase64 (payload) + "\",\"signature\":\"" + juce::String::repeatedString ("A", 86) + "==\"}");
    write (folder, "envelope-empty.json", "0{\"payload\":\"\",\"signature\":\"\"}");
}

// Each stream keeps a copy of its text; content over 20 characters is compressed at level 9 and
// shorter content stored, and the fixed time keeps the bytes equal from run to run.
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
    // 256 characters, so this entry is compressed.
    write (folder, "installer.zip", zipOf ({ { "Velmira/Velmira.pkg", juce::String::repeatedString ("xar!", 64) } }));
    write (folder, "folders.zip", zipOf ({ { "dir/", "" }, { "dir//file", "x" }, { "dir/b.dmg", "y" } }));
    write (folder, "unsafe.zip", zipOf ({ { "../evil", "x" }, { "C:stuff", "y" } }));
}
// The same 24-character id the relay fuzzer's allowed path ends with; the token is 64 characters.
const juce::String videoId = "0123456789abcdef01234567";
const juce::String mediaToken = juce::String::repeatedString ("0123456789abcdef", 4);

void plusCatalogs (const juce::File& folder)
{
    // The second video has zero duration, the bound the catalogue fuzzer still accepts, and no
    // categories.
    write (folder, "catalogue.json", R"({"schema_version":1,"videos":[{"id":")" + videoId + R"(","title":"Primeros pasos","description":"Del preset al mix.","preferred_codec":"h264","categories":["Mezcla","Velmira"],"duration_seconds":754.5,"thumbnail_available":true},{"id":"fedcba9876543210fedcba98","title":"B","duration_seconds":0,"thumbnail_available":false,"categories":[]}]})");
    write (folder, "empty.json", R"({"schema_version":1,"videos":[]})");
    write (folder, "duplicate.json", R"({"schema_version":1,"videos":[{"id":")" + videoId + R"(","title":"A"},{"id":")" + videoId + R"(","title":"A"}]})");
    // Another schema with a numeric title, an oversized duration and categories as a string.
    write (folder, "other-schema.json", R"({"schema_version":2,"videos":[{"id":")" + videoId + R"(","title":7,"duration_seconds":1e300,"categories":"x"}]})");
}

void plusGrants (const juce::File& folder)
{
    const auto grant = [] (const juce::String& expiresAt, const juce::String& size, const char* type, const char* codec)
    {
        return R"({"schema_version":1,"media_token":")" + mediaToken + R"(","expires_at":)" + expiresAt + R"(,"size":)" + size
               + R"(,"content_type":")" + type + R"(","codec":")" + codec + "\"}";
    };

    // Against the access fuzzer's clock of 1800000000: 120 seconds left, exactly the 150-second
    // limit, expiry at the clock itself with the 1<<30 size ceiling, and 1.8e9, the same clock
    // written as a double, with the int64 maximum size.
    write (folder, "video.json", grant ("1800000120", "1000", "video/mp4", "h264"));
    write (folder, "thumbnail.json", grant ("1800000150", "65536", "image/jpeg", "jpeg"));
    write (folder, "expired.json", grant ("1800000000", "1073741824", "video/mp4", "auto"));
    write (folder, "huge.json", grant ("1.8e9", "9223372036854775807", "video/mp4", "hevc"));
}

void thumbnails (const juce::File& folder)
{
    const auto jpegOf = [] (int width, int height, float quality)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::navy, (float) width, (float) height, false));
        g.fillAll();

        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (quality);
        juce::MemoryOutputStream out;
        jpeg.writeImageToStream (image, out);
        return out.getMemoryBlock();
    };

    // 1280x720 is the largest size the thumbnail fuzzer accepts and 1281x8 is one pixel wider; low
    // quality keeps the big files small.
    write (folder, "small.jpg", jpegOf (16, 9, 0.5f));
    write (folder, "largest.jpg", jpegOf (1280, 720, 0.1f));
    write (folder, "too-wide.jpg", jpegOf (1281, 8, 0.1f));
}

void relayHeads (const juce::File& folder)
{
    // Host port 40000 matches the one the relay fuzzer checks against.
    const juce::String request = "GET /video/" + videoId + " HTTP/1.1\r\nHost: 127.0.0.1:40000\r\n";
    write (folder, "whole.txt", request + "\r\n");
    write (folder, "range.txt", request + "Range: bytes=0-99\r\nUser-Agent: GStreamer souphttpsrc\r\n\r\n");
    // HEAD over HTTP/1.0 with bare LF line ends, lower-case names and a suffix range.
    write (folder, "suffix.txt", "HEAD /video/" + videoId + " HTTP/1.0\nhost:127.0.0.1:40000\nrange: bytes=-500\n\n");
    // With the fuzzer's size of 1000, this range starts at the last byte, 999.
    write (folder, "open-end.txt", request + "Range: bytes=999-\r\n\r\n");
    // A Range whose first part runs backwards, in a list of two.
    write (folder, "origin.txt", request + "Origin: http://example.test\r\nRange: bytes=5-1,7-9\r\n\r\n");
    // A bare Range value, as the relay fuzzer also reads its input alone; both ends sit at the top
    // of the int64 range.
    write (folder, "range-only.txt", "bytes=9223372036854775806-9223372036854775807");
}

void clubDocuments (const juce::File& folder)
{
    const juce::String plans = R"("plans":[{"plan":"club","price_minor":999,"currency":"EUR","interval":"month","tax_included":true},{"plan":"plus","price_minor":1499,"currency":"EUR","interval":"month","tax_included":true}])";
    const juce::String library = R"("library":{"products":[{"slug":"tavrin-velmira","owned":true,"current_version_macos":"3.0.20","release_notes":"Fixes."},{"slug":"tavrin-velmira-fx","current_version_macos":"1.3"}]})";

    // A library product at 3.0.20, newer than the 3.0.18 the club fuzzer reports installed, and
    // three club products with exclusive content.
    write (folder, "plus.json", R"({"club":{"available":true,"plan":"plus","products":["tavrin-velmira","tavrin-velmira-fx","tavrin-kvl-orvane"],"exclusive_content":[{"name":"Presets A"},{"name":"Tutorials B"}],)" + plans + "}," + library + "}");
    write (folder, "club.json", R"({"club":{"available":true,"plan":"club","products":["tavrin-velmira"],)" + plans + "}," + library + "}");
    // A price as a string, one past the 32-bit signed maximum, a plan without tax_included and no
    // library.
    write (folder, "prices.json", R"({"club":{"plans":[{"plan":"club","price_minor":"999","currency":"EUR","interval":"month","tax_included":true},{"plan":"plus","price_minor":2147483648,"currency":"USD","interval":"year"}]}})");
    // Membership off, products as a string, exclusive entries with a numeric name and a null, and
    // a five-part version.
    write (folder, "unavailable.json", R"({"club":{"available":false,"products":"tavrin-velmira","exclusive_content":[{"name":7},null]},"library":{"products":[{"slug":"x","current_version_macos":"1.2.3.4.5"}]}})");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kvl_fuzz_seeds <folder>\n";
        return 2;
    }

    // Resolved against the working directory; each target's seeds go in its own subfolder, such as
    // plus_access for the grant reader.
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    propertyLists (root.getChildFile ("plist"));
    json (root.getChildFile ("json"));
    manifests (root.getChildFile ("manifest"));
    zips (root.getChildFile ("zip"));
    plusCatalogs (root.getChildFile ("plus_catalog"));
    plusGrants (root.getChildFile ("plus_access"));
    thumbnails (root.getChildFile ("thumbnail"));
    relayHeads (root.getChildFile ("relay"));
    clubDocuments (root.getChildFile ("club"));
    return 0;
}
