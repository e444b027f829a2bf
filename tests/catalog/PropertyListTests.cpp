/*
 * Tests parsePropertyList, which turns XML property lists (UTF-8 or UTF-16) or binary ones into an
 * XmlElement tree rooted at plist, and readPropertyListFile, which reads one from disk. Trees from
 * both forms are compared through valueOf. chainedArrays, nestedByLibrary and nestedXml build
 * lists that probe nesting depth, shared references and cycles. Other tests feed malformed,
 * hostile, truncated and byte-damaged input and expect null, or at least a return, rather than a
 * crash or a hang. The file tests fix which kinds of path are read at all.
 */
#include "platform/PropertyList.h"
#include "tests/catalog/BundleFixture.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace
{
using kvl::platform::maxPropertyListBytes;
using kvl::platform::maxPropertyListNesting;
using kvl::platform::parsePropertyList;
using kvl::platform::readPropertyListFile;

// Thin wrapper so a test can pass a std::string directly.
std::unique_ptr<juce::XmlElement> parseText (const std::string& text)
{
    return parsePropertyList (text.data(), text.size());
}

std::unique_ptr<juce::XmlElement> parseBlock (const juce::MemoryBlock& block)
{
    return parsePropertyList (block.getData(), block.getSize());
}

// The text of the value element that follows a key of the top-level dictionary.
juce::String valueOf (const juce::XmlElement& plist, const juce::String& key)
{
    const auto* dict = plist.getChildByName ("dict");

    // Walks the dict's child elements. On a matching key it skips text nodes and returns the text
    // of the next element, so white space between a key and its value does not count.
    for (auto* child = dict != nullptr ? dict->getFirstChildElement() : nullptr; child != nullptr;
         child = child->getNextElement())
    {
        if (child->hasTagName ("key") && child->getAllSubText() == key)
            for (auto* value = child->getNextElement(); value != nullptr; value = value->getNextElement())
                if (! value->isTextElement())
                    return value->getAllSubText();
    }

    // A marker that no test value equals, so a missing key fails the comparison visibly.
    return "<missing>";
}

//==============================================================================
// Binary property lists written byte by byte, for shapes the library cannot
// write itself: object i is an array holding object i + 1 (once, or twice when
// doubled), the last object is an empty string. Offsets and references take
// four bytes.
juce::MemoryBlock chainedArrays (int count, bool doubled, bool cyclic = false)
{
    juce::MemoryOutputStream out;
    out.write ("bplist00", 8);
    std::vector<uint32_t> offsets;

    for (int i = 0; i < count; ++i)
    {
        offsets.push_back ((uint32_t) out.getPosition());
        // In cyclic mode every object is an array referring back to object 0, so following
        // references never reaches an end.
        const auto next = cyclic ? 0 : i + 1;

        if (i == count - 1 && ! cyclic)
        {
            out.writeByte (0x50);
            continue;
        }

        // When doubled, object i refers to i + 1 twice, so a reader that copies each reference
        // would build about 2^count nodes.
        out.writeByte (doubled ? char (0xa2) : char (0xa1));
        // Each reference is four bytes big-endian, matching the reference size written in the
        // trailer.
        out.writeIntBigEndian (next);

        if (doubled)
            out.writeIntBigEndian (next);
    }

    const auto offsetTable = out.getPosition();

    for (const auto offset : offsets)
        out.writeIntBigEndian ((int) offset);

    // The trailer holds six unused bytes, four-byte offsets and references, the object count, the
    // top object 0, and the position of the offset table.
    for (int i = 0; i < 6; ++i)
        out.writeByte (0);

    out.writeByte (4);
    out.writeByte (4);
    out.writeInt64BigEndian (count);
    out.writeInt64BigEndian (0);
    out.writeInt64BigEndian (offsetTable);
    return out.getMemoryBlock();
}

// Arrays nested `depth` deep around a string, written by the library.
juce::MemoryBlock nestedByLibrary (int depth)
{
    auto* root = plist_new_string ("core");

    for (int i = 0; i < depth; ++i)
    {
        auto* array = plist_new_array();
        plist_array_append_item (array, root);
        root = array;
    }

    return kvl::test::binaryOf (root);
}

std::string nestedXml (int depth)
{
    std::string text = "<plist>";

    for (int i = 1; i < depth; ++i)
        text += "<array>";

    for (int i = 1; i < depth; ++i)
        text += "</array>";

    return text + "</plist>";
}

//==============================================================================
TEST (PropertyList, XmlAndBinaryFormsReadTheSame)
{
    // Markup characters, both quote kinds, a line break, a four-byte UTF-8 character and padding
    // spaces, all of which must come back unchanged from both forms.
    const kvl::test::PlistEntries entries { { "CFBundleIdentifier", "com.tavrin.velmira" },
                                            { "CFBundleName", juce::CharPointer_UTF8 ("Ñandú & <Co> \"quoted\" 'single'") },
                                            { "Multi line", "first\nsecond" },
                                            { "Emoji", juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb9 keys") },
                                            { "Padded", "  1.2  " } };

    const auto xml = kvl::test::xmlPlist (entries);
    const auto fromXml = parsePropertyList (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    const auto fromBinary = parseBlock (kvl::test::binaryPlist (entries));

    ASSERT_NE (fromXml, nullptr);
    ASSERT_NE (fromBinary, nullptr);

    for (const auto& [key, value] : entries)
    {
        EXPECT_EQ (valueOf (*fromXml, key), value) << key;
        EXPECT_EQ (valueOf (*fromBinary, key), value) << key;
    }
}

TEST (PropertyList, EveryValueTypeOfTheBinaryFormIsRead)
{
    auto* dict = plist_new_dict();
    // 4294967296 is 2^32, one past the range of 32 bits, so it needs a wider integer than Small.
    plist_dict_set_item (dict, "Integer", plist_new_uint (4294967296ull));
    plist_dict_set_item (dict, "Small", plist_new_uint (7));
    plist_dict_set_item (dict, "Yes", plist_new_bool (1));
    plist_dict_set_item (dict, "Real", plist_new_real (0.5));
    plist_dict_set_item (dict, "Date", plist_new_date (0, 0));
    plist_dict_set_item (dict, "Data", plist_new_data ("\x01\x02\x03", 3));
    plist_dict_set_item (dict, "Text", plist_new_string ("short"));

    // More than fifteen entries and a long text need the extended count.
    for (int i = 0; i < 20; ++i)
        plist_dict_set_item (dict, ("Key " + std::to_string (i)).c_str(), plist_new_string (std::string (100 + (size_t) i, 'x').c_str()));

    auto* array = plist_new_array();
    plist_array_append_item (array, plist_new_string ("\xc3\x91"
                                                      "and\xc3\xba"));
    plist_dict_set_item (dict, "Array", array);

    const auto bytes = kvl::test::binaryOf (dict);
    const auto plist = parsePropertyList (bytes.getData(), bytes.getSize());

    ASSERT_NE (plist, nullptr);
    EXPECT_EQ (valueOf (*plist, "Integer"), "4294967296");
    EXPECT_EQ (valueOf (*plist, "Small"), "7");
    EXPECT_EQ (valueOf (*plist, "Real").getDoubleValue(), 0.5);
    EXPECT_TRUE (valueOf (*plist, "Date").startsWith ("2001-01-01"));
    // Data comes back as base64, possibly broken into lines; white space is removed before
    // comparing, and AQID is the base64 of the bytes 1, 2, 3.
    EXPECT_EQ (valueOf (*plist, "Data").removeCharacters (" \t\r\n"), "AQID");
    EXPECT_EQ (valueOf (*plist, "Text"), "short");
    // Key 19 holds 100 + 19 = 119 characters.
    EXPECT_EQ (valueOf (*plist, "Key 19"), juce::String::repeatedString ("x", 119));
    EXPECT_EQ (valueOf (*plist, "Array").trim(), juce::String (juce::CharPointer_UTF8 ("\xc3\x91"
                                                                                       "and\xc3\xba")));

    const auto* dictElement = plist->getChildByName ("dict");
    ASSERT_NE (dictElement, nullptr);
    // A boolean becomes an empty true element with no text, so it is checked by tag.
    EXPECT_NE (dictElement->getChildByName ("true"), nullptr);
}

TEST (PropertyList, HandWrittenXmlWithTheUsualFurnitureIsRead)
{
    // A byte-order mark, declaration, comments, DOCTYPE, single-quoted attribute, CRLF line ends,
    // references, CDATA, an empty string and an instruction after the root must all be accepted.
    const std::string text = "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "<!-- written by hand -->\r\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
                             "<plist version='1.0'>\r\n<dict>\r\n"
                             "  <!-- <key>CFBundleIdentifier</key><string>old</string> -->\r\n"
                             "  <key>CFBundleIdentifier</key> <string>com.tavrin.a&amp;b</string>\r\n"
                             "  <key>LSRequiresCarbon</key><true/>\r\n"
                             "  <key>AudioComponents</key>\r\n"
                             "  <array><dict><key>name</key><string>Tavrin: X</string></dict></array>\r\n"
                             "  <key>Refs</key><string>&#x41;&#66;&lt;&gt;&quot;&apos;</string>\r\n"
                             "  <key>Raw</key><string><![CDATA[a<b>&c]]></string>\r\n"
                             "  <key>Empty</key><string></string>\r\n"
                             "</dict>\r\n</plist>\r\n<?trailing instruction?>\r\n";

    const auto plist = parseText (text);
    ASSERT_NE (plist, nullptr);
    EXPECT_TRUE (plist->hasTagName ("plist"));
    // The commented-out identifier must not win over the real one.
    EXPECT_EQ (valueOf (*plist, "CFBundleIdentifier"), "com.tavrin.a&b");
    EXPECT_EQ (valueOf (*plist, "Refs"), "AB<>\"'");
    EXPECT_EQ (valueOf (*plist, "Raw"), "a<b>&c");
    EXPECT_EQ (valueOf (*plist, "Empty"), "");
}

TEST (PropertyList, Utf16XmlIsReadInBothByteOrders)
{
    const auto text = juce::String::fromUTF8 ("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                              "<plist version=\"1.0\"><dict>"
                                              "<key>CFBundleIdentifier</key><string>com.tavrin.se\xc3\xb1"
                                              "al</string>"
                                              "<key>Mark</key><string>\xf0\x9f\x8e\xb9</string>"
                                              "</dict></plist>");

    for (const bool bigEndian : { false, true })
    {
        const auto plist = parseText (kvl::test::utf16 (text, bigEndian));
        ASSERT_NE (plist, nullptr) << (bigEndian ? "big-endian" : "little-endian");
        EXPECT_EQ (valueOf (*plist, "CFBundleIdentifier"), juce::String::fromUTF8 ("com.tavrin.se\xc3\xb1"
                                                                                   "al"));
        EXPECT_EQ (valueOf (*plist, "Mark"), juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9"));
    }

    // The checks of the UTF-8 form apply to the converted text too.
    EXPECT_EQ (parseText (kvl::test::utf16 ("<!DOCTYPE plist [ x ]><plist/>", false)), nullptr);
}

TEST (PropertyList, MalformedOrDangerousXmlIsRefused)
{
    // Each entity expands to ten of the one before: a is 10 characters, b is 100 and c is 1000, so
    // the string would reach 3000. Any entity declaration is refused.
    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\">"
                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                               "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                               "<plist><dict><key>k</key><string>&c;&c;&c;</string></dict></plist>";

    // References to NUL, to surrogates or past 0x10FFFF are refused, as is UTF-16 with a broken
    // surrogate, an odd byte count or no byte-order mark.
    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "not markup", "hello" },
        { "unclosed root", "<plist><dict>" },
        { "mismatched close", "<plist><dict></array></plist>" },
        { "close before open", "</plist>" },
        { "two roots", "<plist/><plist/>" },
        { "text after the root", "<plist/>trailing" },
        { "entity declarations", laughs },
        { "internal subset", "<!DOCTYPE plist [ x ]><plist/>" },
        { "unknown entity", "<plist><string>&nbsp;</string></plist>" },
        { "entity without semicolon", "<plist><string>&amp</string></plist>" },
        { "reference to NUL", "<plist><string>&#0;</string></plist>" },
        { "reference to a surrogate", "<plist><string>&#xD800;</string></plist>" },
        { "reference beyond Unicode", "<plist><string>&#x110000;</string></plist>" },
        { "endless reference digits", "<plist><string>&#11111111111111111111;</string></plist>" },
        { "unquoted attribute", "<plist version=1.0></plist>" },
        { "markup in an attribute", "<plist version=\"<a>\"></plist>" },
        { "unterminated comment", "<plist><!-- </plist>" },
        { "instruction inside an element", "<plist><string><?pi?>text</string></plist>" },
        { "unterminated CDATA", "<plist><string><![CDATA[ x</string></plist>" },
        { "NUL character", std::string ("<plist>\0</plist>", 16) },
        { "invalid UTF-8", "<plist><string>\xc3\x28</string></plist>" },
        { "UTF-16 with an unpaired high surrogate", std::string ("\xff\xfe<\0p\0\x00\xd8/\0>\0", 12) },
        { "UTF-16 with a lone low surrogate", std::string ("\xfe\xff\0<\0p\xdc\x00\0/\0>", 12) },
        { "UTF-16 cut in a unit", std::string ("\xff\xfe<\0p\0/\0>", 9) },
        { "UTF-16 without a byte-order mark", std::string ("<\0p\0/\0>\0", 8) },
    };

    for (const auto& [name, text] : cases)
        EXPECT_EQ (parseText (text), nullptr) << name;
}

TEST (PropertyList, DoctypeEndsWhereTheFrameworkParserEndsIt)
{
    // The framework's parser ends a DOCTYPE at its first ">", quotes or not,
    // and then loops forever, growing, on an instruction inside an element.
    // A check that skipped the quoted text would let it parse exactly that.
    const std::string hostile[] = {
        "<!DOCTYPE plist \"x><plist><?pi?>y\"><plist/>",
        "<!DOCTYPE plist 'x><plist><?pi?>y'><plist/>",
        "<!DOCTYPE plist \"x<\"><plist/>",
        "<!DOCTYPE plist",
    };

    for (const auto& text : hostile)
    {
        std::promise<bool> parsed;
        auto answer = parsed.get_future();
        // The thread captures its own copy of text and owns the promise, so nothing it touches
        // belongs to this iteration once it is detached.
        std::thread ([text, done = std::move (parsed)]() mutable
                     { done.set_value (parseText (text) == nullptr); })
            .detach();

        // A hang becomes a failure after ten seconds instead of stalling the whole run.
        if (answer.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the reader did not finish: " << text;
            // The parsing thread cannot be stopped and keeps taking memory.
            std::_Exit (1);
        }

        EXPECT_TRUE (answer.get()) << text;
    }

    // The forms a property list really has.
    for (const std::string doctype : { "<!DOCTYPE plist PUBLIC \"-//Tavrin//DTD PLIST 1.0//EN\" \"http://127.0.0.1/PropertyList-1.0.dtd\">",
                                       "<!DOCTYPE plist SYSTEM 'file.dtd'>",
                                       "<!DOCTYPE plist>" })
        EXPECT_NE (parseText ("<?xml version=\"1.0\"?>\n" + doctype + "\n<plist version=\"1.0\"><dict/></plist>"), nullptr) << doctype;
}

TEST (PropertyList, NestingIsBoundedInBothForms)
{
    // Because nestedXml counts plist as a level, maxPropertyListNesting is exactly the limit and
    // one more is refused; a depth of 200000 is refused too.
    EXPECT_NE (parseText (nestedXml (maxPropertyListNesting)), nullptr);
    EXPECT_EQ (parseText (nestedXml (maxPropertyListNesting + 1)), nullptr);
    EXPECT_EQ (parseText (nestedXml (200000)), nullptr);

    // The XML form adds the "plist" element around the binary form's objects.
    EXPECT_NE (parseBlock (nestedByLibrary (maxPropertyListNesting - 2)), nullptr);
    EXPECT_EQ (parseBlock (nestedByLibrary (maxPropertyListNesting - 1)), nullptr);

    // Shapes that make the library recurse until the stack ends, build a tree of
    // 2^40 nodes, or loop forever.
    EXPECT_EQ (parseBlock (chainedArrays (200000, false)), nullptr);
    EXPECT_EQ (parseBlock (chainedArrays (40, true)), nullptr);
    EXPECT_EQ (parseBlock (chainedArrays (3, false, true)), nullptr);
    // A short doubled chain of ten objects is read, so shared references alone are not refused.
    EXPECT_NE (parseBlock (chainedArrays (10, true)), nullptr);
}

TEST (PropertyList, DamagedFilesNeverCrashTheReader)
{
    const auto entries = kvl::test::bundleKeys ("com.tavrin.velmira", "3.0.18", "Velmira");
    const auto binary = kvl::test::binaryPlist (entries);
    const auto xml = kvl::test::xmlPlist (entries);
    const std::string xmlText (xml.toRawUTF8(), xml.getNumBytesAsUTF8());

    ASSERT_NE (parseBlock (binary), nullptr);
    ASSERT_NE (parseText (xmlText), nullptr);

    // Every truncation, and every byte of the binary form replaced by a few values;
    // the answer may be a tree or nothing, but must come without a crash.
    for (size_t length = 0; length < binary.getSize(); ++length)
        EXPECT_EQ (parsePropertyList (binary.getData(), length), nullptr) << length;

    // XML prefixes carry no expectation; the call only has to return.
    for (size_t length = 0; length < xmlText.size(); ++length)
        parsePropertyList (xmlText.data(), length);

    for (size_t i = 0; i < binary.getSize(); ++i)
    {
        for (const auto replacement : { 0x00, 0x0f, 0x7f, 0xff })
        {
            auto damaged = binary;
            static_cast<unsigned char*> (damaged.getData())[i] = (unsigned char) replacement;
            parseBlock (damaged);
        }
    }
}

//==============================================================================
TEST (PropertyListFile, OnlyRegularFilesWithinTheCapAreRead)
{
    kvl::test::TemporaryRoot root;
    const auto folder = root.folder();
    const auto xml = kvl::test::xmlPlist (kvl::test::bundleKeys ("com.tavrin.x", "1.0"));

    const auto valid = folder.getChildFile ("valid.plist");
    kvl::test::writeBytes (valid, xml.toRawUTF8(), xml.getNumBytesAsUTF8());

    // Padded with white space after the root element to exactly the cap, and one
    // byte over it.
    std::string padded (xml.toRawUTF8());
    // resize pads with spaces after the closing tag up to exactly maxPropertyListBytes bytes.
    padded.resize (maxPropertyListBytes, ' ');
    const auto atCap = folder.getChildFile ("at-cap.plist");
    kvl::test::writeBytes (atCap, padded.data(), padded.size());
    padded += ' ';
    const auto overCap = folder.getChildFile ("over-cap.plist");
    kvl::test::writeBytes (overCap, padded.data(), padded.size());

    const auto directory = folder.getChildFile ("directory.plist");
    directory.createDirectory();

    const auto fifo = folder.getChildFile ("fifo.plist");
    // Opening a FIFO for reading blocks until a writer appears, so it must be refused by its type.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    const auto loop = folder.getChildFile ("loop.plist");
    ASSERT_EQ (::symlink ("loop.plist", loop.getFullPathName().toRawUTF8()), 0);

    const auto link = folder.getChildFile ("link.plist");
    ASSERT_EQ (::symlink ("valid.plist", link.getFullPathName().toRawUTF8()), 0);

    const auto dangling = folder.getChildFile ("dangling.plist");
    ASSERT_EQ (::symlink ("nowhere.plist", dangling.getFullPathName().toRawUTF8()), 0);

    // A device that never ends.
    const auto device = folder.getChildFile ("device.plist");
    ASSERT_EQ (::symlink ("/dev/zero", device.getFullPathName().toRawUTF8()), 0);

    const auto empty = folder.getChildFile ("empty.plist");
    empty.create();

    // Only regular files, reached directly or through a link, of 1 to maxPropertyListBytes bytes
    // are read. Directories, FIFOs, devices, link loops, dangling links and empty or missing files
    // give null.
    const std::pair<juce::File, bool> cases[] = {
        { valid, true },
        { atCap, true },
        { link, true },
        { overCap, false },
        { directory, false },
        { fifo, false },
        { loop, false },
        { dangling, false },
        { device, false },
        { empty, false },
        { folder.getChildFile ("missing.plist"), false },
    };

    for (const auto& [file, readable] : cases)
        EXPECT_EQ (readPropertyListFile (file) != nullptr, readable) << file.getFileName();
}

TEST (PropertyListFile, UnreadableFileGivesNothing)
{
    // The super-user ignores file permissions, so mode 0 would not stop the read.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";

    kvl::test::TemporaryRoot root;
    const auto file = root.folder().getChildFile ("locked.plist");
    const auto xml = kvl::test::xmlPlist (kvl::test::bundleKeys ("com.tavrin.x", "1.0"));
    kvl::test::writeBytes (file, xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    // Mode 0 removes every permission, so opening fails and the reader must give null.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    EXPECT_EQ (readPropertyListFile (file), nullptr);
}
} // namespace
