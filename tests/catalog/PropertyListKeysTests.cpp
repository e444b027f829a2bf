/*
 * Tests readPropertyListValues, which takes the values of a few top-level keys straight from XML
 * or binary property list bytes, against propertyListValuesOf applied to parsePropertyList's full
 * tree. Each case is read both ways: streamed must give the expected values, and expectAgreement
 * requires the same answer whenever the full reader accepts the bytes. The XML cases cover
 * references, comments, CDATA, white space, nesting and damage. handWrittenBinary builds binary
 * lists byte by byte for shapes a library would not write. The last test cuts real lists short and
 * corrupts them one byte at a time.
 */
#include "platform/PropertyList.h"
#include "platform/PropertyListKeys.h"
#include "tests/catalog/BundleFixture.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace std::string_literals;
using kvl::platform::maxPropertyListNesting;
using kvl::platform::parsePropertyList;
using kvl::platform::propertyListValuesOf;
using kvl::platform::readPropertyListValues;
using Values = std::optional<std::vector<juce::String>>;

// Looked up in this order, so every result is a vector of the Id value and then the Version value;
// a key that is absent gives an empty string in its slot.
constexpr std::string_view keys[] = { "Id", "Version" };

// nullopt means the bytes were refused or held no top-level dictionary; otherwise the vector has
// one entry per key.
Values streamed (const void* data, size_t size)
{
    return readPropertyListValues (data, size, keys);
}

Values streamed (const std::string& bytes)
{
    return streamed (bytes.data(), bytes.size());
}

// What the scanner read before: the values in the full reader's tree.
Values fromTree (const void* data, size_t size)
{
    const auto tree = parsePropertyList (data, size);
    return tree != nullptr ? propertyListValuesOf (*tree, keys) : std::nullopt;
}

// Wherever the full reader reads a list, the streaming read gives its values.
void expectAgreement (const void* data, size_t size, const std::string& label)
{
    // Only one direction is checked: where the full reader refuses the bytes, the streaming reader
    // is free to answer or not.
    if (const auto full = fromTree (data, size))
    {
        EXPECT_EQ (streamed (data, size), full) << label;
    }
}

// Wraps a dictionary body in the declaration, DOCTYPE and plist element of a written list, so
// cases differ only in the body.
std::string document (const std::string& dictionary)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           + dictionary + "</dict>\n</plist>\n";
}

std::vector<juce::String> values (const juce::String& id, const juce::String& version)
{
    return { id, version };
}

// Arrays nested `depth` deep around the inner markup.
std::string nested (int depth, const std::string& inner)
{
    std::string open, close;

    for (int i = 0; i < depth; ++i)
    {
        open += "<array>";
        close += "</array>";
    }

    return open + inner + close;
}

// Fifty keys before the wanted ones, some holding containers with the same
// key names inside, which are not the top level's.
std::string manyKeysBefore()
{
    std::string text;

    // Keys 0, 5, 10 up to 45 hold a dict with its own Id, ten inner Ids in all. A reader that took
    // inner keys for top-level ones would answer inner.
    for (int i = 0; i < 50; ++i)
        text += "<key>Other" + std::to_string (i) + "</key>"
                + (i % 5 == 0 ? "<dict><key>Id</key><string>inner</string></dict>" : "<string>x</string>") + "\n";

    return text;
}

//==============================================================================
TEST (PropertyListKeys, XmlValuesAreTheTreesValues)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        Values expected;
    };

    // The expected values fix these rules: a key followed by another key takes that key's text as
    // its value; a container gives all its text joined; white space around text is kept, but white
    // space alone is dropped; line ends become a newline, while a character reference to a
    // carriage return stays one. Nesting counts plist, dict and the string too: plist, dict,
    // maxPropertyListNesting - 3 arrays and the string make exactly maxPropertyListNesting levels,
    // and one more array is refused.
    const Case cases[] = {
        { "plain", document ("<key>Id</key><string>com.a</string><key>Version</key><string>1.0</string>"), values ("com.a", "1.0") },
        { "keys at the end", document (manyKeysBefore() + "<key>Version</key><string>2</string><key>Id</key><string>com.b</string>"), values ("com.b", "2") },
        { "a missing key is empty", document ("<key>Id</key><string>com.a</string>"), values ("com.a", "") },
        { "a repeated key keeps its last value", document ("<key>Id</key><string>a</string><key>Id</key><string>b</string>"), values ("b", "") },
        { "a key takes the key after it as its value", document ("<key>Id</key><key>Version</key><string>2</string>"), values ("Version", "2") },
        { "a last key without a value", document ("<key>Version</key><string>1</string><key>Id</key>"), values ("", "1") },
        { "text between a key and its value", document ("<key>Id</key>loose text<string>v</string>"), values ("v", "") },
        { "references", document ("<key>I&#100;</key><string>a&amp;b&lt;&#x41;&#66;&quot;&apos;&gt;</string>"), values ("a&b<AB\"'>", "") },
        { "comments split nothing", document ("<key><!-- k -->Id</key><!-- <string>no</string> --><string>com.<!-- x -->a</string>"), values ("com.a", "") },
        { "CDATA is kept as written", document ("<key>Id</key><string><![CDATA[a<b>&amp;\r\n]]></string>"), values ("a<b>&amp;\r\n", "") },
        { "white space around text is kept", document ("<key>Id</key><string>  1.0\t</string>"), values ("  1.0\t", "") },
        { "white space alone is dropped", document ("<key>Id</key><string> \t\n\v\f </string><key>Version</key><string> <!-- c --> </string>"), values ("", "") },
        { "white space before CDATA is dropped", document ("<key>Id</key><string>  <![CDATA[x]]> y</string>"), values ("x y", "") },
        { "line ends read as one", document ("<key>Id</key><string>a\r\nb\rc&#13;d</string>"), values ("a\nb\nc\rd", "") },
        { "a container gives all its text", document ("<key>Id</key><array>\n  <string>a</string>\n  <dict><key>k</key><string>b</string></dict>\n</array>"), values ("akb", "") },
        { "empty elements", document ("<key>Id</key><string/><key>Version</key><true/>"), values ("", "") },
        { "text in other scripts", "\xef\xbb\xbf" + document ("<key>Id</key><string>\xc3\x91"
                                                              "and\xc3\xba \xf0\x9f\x8e\xb9</string>"),
          values (juce::String::fromUTF8 ("\xc3\x91"
                                          "and\xc3\xba \xf0\x9f\x8e\xb9"),
                  "") },
        { "nesting up to the limit", document ("<key>Id</key>" + nested (maxPropertyListNesting - 3, "<string>a</string>")), values ("a", "") },
        { "the first dict inside the root", "<plist><array><dict><key>Id</key><string>no</string></dict></array><dict><key>Id</key><string>yes</string></dict><dict><key>Id</key><string>later</string></dict></plist>", values ("yes", "") },

        // Only what ends the dictionary matters: after it nothing is read.
        { "cut after the dictionary", "<plist><dict><key>Id</key><string>a</string></dict>", values ("a", "") },
        { "damage after the dictionary", "<plist><dict><key>Id</key><string>a</string></dict><x></plist>\xff", values ("a", "") },

        { "no dictionary", "<plist><array><string>a</string></array></plist>", std::nullopt },
        { "the root alone is a dictionary", "<dict><key>Id</key><string>a</string></dict>", std::nullopt },
        { "tag names differ in case", "<plist><DICT><key>Id</key><string>a</string></DICT></plist>", std::nullopt },
        { "cut inside the dictionary", "<plist><dict><key>Id</key><string>a</string>", std::nullopt },
        { "unknown entity", document ("<key>Id</key><string>&nbsp;</string>"), std::nullopt },
        { "mismatched tags", document ("<key>Id</key><string>a</array>"), std::nullopt },
        { "invalid UTF-8", document ("<key>Id</key><string>\xc3\x28</string>"), std::nullopt },
        { "NUL character", document ("<key>Id</key><string>a\0b</string>"s), std::nullopt },
        { "internal DTD subset", "<!DOCTYPE plist [ <!ENTITY a \"b\"> ]><plist><dict><key>Id</key><string>&a;</string></dict></plist>", std::nullopt },
        { "instruction inside an element", document ("<key>Id</key><string><?pi?>a</string>"), std::nullopt },
        { "nesting beyond the limit", document ("<key>Id</key>" + nested (maxPropertyListNesting - 2, "<string>a</string>")), std::nullopt },
        { "unterminated comment", document ("<key>Id</key><!-- <string>a</string>"), std::nullopt },
        { "not markup", "Id = a", std::nullopt },
        { "empty", "", std::nullopt },
    };

    // Each case is checked twice: against its expected answer, then for agreement with the tree
    // wherever a tree exists.
    for (const auto& [label, bytes, expected] : cases)
    {
        EXPECT_EQ (streamed (bytes), expected) << label;
        expectAgreement (bytes.data(), bytes.size(), label);
    }

    // The plain case, re-encoded as UTF-16 in each byte order, must still give both values.
    for (const bool bigEndian : { false, true })
        EXPECT_EQ (streamed (kvl::test::utf16 (juce::String::fromUTF8 (cases[0].bytes.c_str()), bigEndian)), values ("com.a", "1.0"));
}

TEST (PropertyListKeys, CutXmlGivesNothingUntilTheDictionaryEnds)
{
    const auto text = document ("<key>Id</key><string>com.a</string>\r\n<key>Version</key>\r\n<string>1.0</string>\r\n");
    // Seven is the length of </dict>, so dictionaryEnd is the first offset after the closing tag.
    const auto dictionaryEnd = text.find ("</dict>") + 7;

    // Every prefix shorter than dictionaryEnd gives nothing, and every other prefix gives both
    // values; the prefix that ends exactly at </dict>'s closing bracket already succeeds.
    for (size_t length = 0; length < text.size(); ++length)
        EXPECT_EQ (streamed (text.data(), length), length < dictionaryEnd ? Values() : values ("com.a", "1.0")) << length;
}

//==============================================================================
// A binary property list written byte by byte, for shapes the library does
// not write: a dictionary of the given keys and values, each an object as
// written, marker first. Offsets take two bytes, references one.
std::string handWrittenBinary (const std::vector<std::pair<std::string, std::string>>& entries)
{
    // objects[0] is the dictionary. Keys become objects 1 to count and values count + 1 to 2 ×
    // count, so with two entries the dictionary refers to 1 and 2, then 3 and 4.
    std::vector<std::string> objects (1);
    const auto count = entries.size();
    // A count below 15 goes into the marker byte itself; 15 or more is written after the marker as
    // a separate one-byte integer object, which limits the count to 255.
    objects[0] = count < 15 ? std::string (1, char (0xd0 + count)) : std::string ("\xdf\x10", 2) + char (count);

    for (size_t i = 0; i < count; ++i)
    {
        // References are one byte, so 1 + 2 × count objects must stay within 256, which allows at
        // most 127 entries.
        objects[0] += char (1 + i);
        objects.push_back (entries[i].first);
    }

    for (size_t i = 0; i < count; ++i)
    {
        objects[0] += char (1 + count + i);
        objects.push_back (entries[i].second);
    }

    std::string bytes = "bplist00";
    std::string offsets;

    for (const auto& object : objects)
    {
        // Each offset is written big-endian in two bytes, so everything before the offset table
        // must stay under 65536 bytes.
        offsets += char (bytes.size() >> 8);
        offsets += char (bytes.size() & 0xff);
        bytes += object;
    }

    const auto offsetTable = bytes.size();
    bytes += offsets;
    // The trailer holds six unused bytes, the offset size 2 and the reference size 1, then three
    // big-endian eight-byte numbers: the object count, the top object 0, and the position of the
    // offset table.
    bytes += std::string (6, '\0') + char (2) + char (1);

    for (const auto number : { (uint64_t) objects.size(), (uint64_t) 0, (uint64_t) offsetTable })
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes += char ((number >> shift) & 0xff);

    return bytes;
}

// An ASCII text object of fewer than 15 bytes.
std::string ascii (const std::string& s)
{
    // For example, ascii ("Id") is 0x52 followed by the two characters.
    return std::string (1, char (0x50 + s.size())) + s;
}

TEST (PropertyListKeys, BinaryValuesAreTheTreesValues)
{
    using Bytes = std::pair<std::string, std::string>;

    // Forty filler entries plus Id make 41, over 15, so the dictionary needs the extended count;
    // its 83 objects still fit one-byte references.
    std::vector<Bytes> many;

    for (int i = 0; i < 40; ++i)
        many.push_back ({ ascii ("Other" + std::to_string (i)), ascii ("x") });

    many.push_back ({ ascii ("Id"), ascii ("com.b") });

    struct Case
    {
        const char* label;
        std::vector<Bytes> entries;
        Values expected;
    };

    // Among the expectations: an integer reads as its decimal text, \r\n becomes \n, text stops at
    // a NUL, and a key that is not text makes the whole list refused.
    const Case cases[] = {
        { "plain", { { ascii ("Id"), ascii ("com.a") }, { ascii ("Version"), ascii ("1.0") } }, values ("com.a", "1.0") },
        { "keys at the end", many, values ("com.b", "") },
        { "a repeated key keeps its last value", { { ascii ("Id"), ascii ("a") }, { ascii ("Id"), ascii ("b") } }, values ("b", "") },
        { "UTF-16 text", { { ascii ("Id"), "\x64\x00\xd1\x00\x61\xd8\x3c\xdf\xb9"s }, { "\x67"
                                                                                        "\0V\0e\0r\0s\0i\0o\0n"s,
                                                                                        ascii ("2") } },
          values (juce::String::fromUTF8 ("\xc3\x91"
                                          "a\xf0\x9f\x8e\xb9"),
                  "2") },
        { "spaces alone", { { ascii ("Id"), ascii ("   ") } }, values ("", "") },
        { "long text", { { ascii ("Id"), "\x5f\x10\x14" + std::string (20, 'z') } }, values (juce::String::repeatedString ("z", 20), "") },

        // Read through the full reader: the tree's text of what is not plain text.
        { "an integer", { { ascii ("Id"), "\x10\x07"s } }, values ("7", "") },
        { "control characters", { { ascii ("Id"), ascii ("a\tb\r\nc") } }, values ("a\tb\nc", "") },
        { "a NUL inside a key", { { ascii ("Id\0x"s), ascii ("a") } }, values ("a", "") },
        { "a NUL inside a value", { { ascii ("Id"), ascii ("1\0"
                                                           "2"s) } },
          values ("1", "") },
        { "bytes beyond ASCII in ASCII text", { { ascii ("Id"), ascii ("\xc3\xb1") } }, values (juce::String::fromUTF8 ("\xc3\xb1"), "") },
        { "an unpaired surrogate", { { ascii ("Id"), "\x61\xd8\x3c"s } }, values ("", "") },
        { "a key that is no text", { { ascii ("Id"), ascii ("a") }, { "\x10\x01"s, ascii ("b") } }, std::nullopt },
    };

    for (const auto& [label, entries, expected] : cases)
    {
        const auto bytes = handWrittenBinary (entries);
        EXPECT_EQ (streamed (bytes), expected) << label;
        expectAgreement (bytes.data(), bytes.size(), label);
    }

    // A top level that is no dictionary.
    auto* array = plist_new_array();
    plist_array_append_item (array, plist_new_string ("Id"));
    const auto arrayBytes = kvl::test::binaryOf (array);
    EXPECT_EQ (streamed (arrayBytes.getData(), arrayBytes.getSize()), std::nullopt);
}

TEST (PropertyListKeys, DamagedListsAgreeWithTheFullReaderWheneverItReadsThem)
{
    const auto entries = kvl::test::bundleKeys ("com.tavrin.velmira", "3.0.18", "Velmira");
    const auto binary = kvl::test::binaryPlist (entries);
    const auto xml = kvl::test::xmlPlist (entries);
    const std::string forms[] = { std::string (static_cast<const char*> (binary.getData()), binary.getSize()),
                                  std::string (xml.toRawUTF8(), xml.getNumBytesAsUTF8()) };
    // The three keys a bundle scan reads, in the order they were given to bundleKeys.
    constexpr std::string_view scanKeys[] = { "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleExecutable" };

    for (const auto& form : forms)
    {
        // Both the binary and the XML form must yield all three values before any damage is tried.
        EXPECT_EQ (readPropertyListValues (form.data(), form.size(), scanKeys),
                   (std::vector<juce::String> { "com.tavrin.velmira", "3.0.18", "Velmira" }));

        // Every cut of the binary form loses its trailer.
        if (form.starts_with ("bplist00"))
        {
            // Lengths from 0 up to one byte short; the trailer sits at the end, so each cut is
            // refused.
            for (size_t length = 0; length < form.size(); ++length)
                EXPECT_EQ (streamed (form.data(), length), std::nullopt) << length;
        }

        for (size_t i = 0; i < form.size(); ++i)
        {
            // Each byte is replaced by each of seven values in turn. No answer is expected, only
            // agreement with the full reader whenever it still reads the damaged list.
            for (const auto replacement : { 0x00, 0x0d, 0x20, 0x26, 0x3c, 0x7f, 0xff })
            {
                auto damaged = form;
                damaged[i] = (char) replacement;
                expectAgreement (damaged.data(), damaged.size(), "byte " + std::to_string (i) + " as " + std::to_string (replacement));
            }
        }
    }
}
} // namespace
