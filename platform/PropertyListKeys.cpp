#include "platform/PropertyListKeys.h"

#include "platform/BinaryPropertyList.h"
#include "platform/PropertyList.h"
#include "platform/StrictXml.h"
#include "platform/UntrustedJson.h"
#include "platform/Utf8Encoding.h"

#include <algorithm>
#include <string>

namespace kvl::platform
{
namespace
{
    using Keys = std::span<const std::string_view>;
    using Values = std::vector<juce::String>;

    // Where a value for a key goes: its index among the keys asked for.
    constexpr int notWanted = -1;

    int indexOf (Keys keys, std::string_view key)
    {
        const auto found = std::find (keys.begin(), keys.end(), key);
        return found == keys.end() ? notWanted : (int) (found - keys.begin());
    }

    std::optional<Values> textOf (const std::vector<std::string>& values)
    {
        Values result (values.size());

        for (size_t i = 0; i < values.size(); ++i)
            if (! textFromUtf8 (values[i].data(), values[i].size(), result[i]))
                return std::nullopt;

        return result;
    }

    //==============================================================================
    // Collects the values of the top-level dictionary from the strict reader's
    // events, giving each element the text the framework's parser gives it in
    // a tree that keeps its text elements: between two pieces of markup other
    // than comments, text made only of white space (the parser's: ASCII 9 to 13
    // and space) and comments is dropped, while other text is kept whole with
    // its white space, line ends read as "\n"; CDATA is kept as written.
    class TopLevelValues : public detail::XmlEvents
    {
    public:
        explicit TopLevelValues (Keys keysToFind)
            : keys (keysToFind),
              values (keysToFind.size())
        {
        }

        const std::vector<std::string>& found() const { return values; }

        bool startElement (std::string_view name)
        {
            ++depth;

            if (! inDictionary)
            {
                inDictionary = depth == dictionaryDepth && name == "dict";
                return true;
            }

            if (depth == itemDepth)
            {
                itemIsKey = name == "key";
                collecting = itemIsKey || pendingKey != notWanted;
                item.clear();
                block.clear();
                blockKept = false;
            }
            else
            {
                endBlock();
            }

            return true;
        }

        bool endElement()
        {
            const auto closing = depth--;

            if (! inDictionary)
                return true;

            // Nothing after the dictionary can change what it holds.
            if (closing == dictionaryDepth)
                return false;

            endBlock();

            if (closing == itemDepth)
                endItem();

            return true;
        }

        void characters (std::string_view raw)
        {
            if (! collecting)
                return;

            const auto start = block.size();

            if (raw.find ('\r') == std::string_view::npos)
            {
                block.append (raw);
            }
            else
            {
                for (size_t i = 0; i < raw.size(); ++i)
                {
                    if (raw[i] != '\r')
                        block += raw[i];
                    else if (i + 1 == raw.size() || raw[i + 1] != '\n')
                        block += '\n';
                }
            }

            blockKept = blockKept || block.find_first_not_of (" \t\n\v\f\r", start) != std::string::npos;
        }

        void reference (uint32_t codePoint)
        {
            if (! collecting)
                return;

            appendUtf8 (block, codePoint);
            blockKept = true;
        }

        void cdata (std::string_view content)
        {
            if (! collecting)
                return;

            endBlock();
            item.append (content);
        }

    private:
        static constexpr int dictionaryDepth = 2;
        static constexpr int itemDepth = 3;

        Keys keys;
        std::vector<std::string> values;
        int depth = 0;
        bool inDictionary = false;

        // The element of the dictionary being read, and the key before it
        // that waits for a value (an index into keys, or notWanted).
        bool itemIsKey = false;
        bool collecting = false;
        int pendingKey = notWanted;
        std::string item;
        std::string block;
        bool blockKept = false;

        void endBlock()
        {
            if (blockKept)
                item += block;

            block.clear();
            blockKept = false;
        }

        // Any element after a key is its value, another key included; a key
        // then waits for the element after it in turn.
        void endItem()
        {
            if (pendingKey != notWanted)
                values[(size_t) pendingKey] = item;

            pendingKey = itemIsKey ? indexOf (keys, item) : notWanted;
            collecting = false;
        }
    };

    std::optional<Values> xmlValues (std::string_view text, Keys keys)
    {
        if (text.starts_with ("\xef\xbb\xbf"))
            text.remove_prefix (3);

        TopLevelValues collector (keys);
        detail::StrictXmlReader reader (text, collector);

        // Stopped means stopped at the end of the dictionary; the document
        // ending first means it has none.
        if (reader.read() != detail::StrictXmlOutcome::stopped || ! isStrictUtf8 (text.data(), reader.position()))
            return std::nullopt;

        return textOf (collector.found());
    }

    //==============================================================================
    // The binary form: the values asked for are read straight from the
    // objects when the keys and those values are plain text. The tree is
    // built from an XML rendering of the objects, and such text reads back
    // unchanged; anything else (other value types, control characters, text
    // the rendering would cut or alter) is left to the full reader.
    enum class Plain
    {
        yes,
        no,
        broken
    };

    class BinaryDictionary
    {
    public:
        BinaryDictionary (const unsigned char* bytes, size_t size) { opened = layout.open (bytes, size); }

        Plain values (Keys keys, std::vector<std::string>& values)
        {
            if (! opened)
                return Plain::broken;

            const auto top = layout.offsetOf (layout.topObject());

            if (! top.has_value() || layout.byteAt (*top) >> 4 != 0xd)
                return Plain::broken;

            auto position = *top + 1;
            uint64_t entries = 0;

            if (! layout.count (layout.byteAt (*top), position, entries) || ! layout.referencesFit (position, entries, 2))
                return Plain::broken;

            std::string key, value;

            for (uint64_t i = 0; i < entries; ++i)
            {
                const auto keyObject = layout.referenceAt (position, i);
                const auto valueObject = layout.referenceAt (position, entries + i);

                if (! keyObject.has_value() || ! valueObject.has_value())
                    return Plain::broken;

                if (const auto plain = plainText (*keyObject, key); plain != Plain::yes)
                    return plain;

                const auto wanted = indexOf (keys, key);

                if (wanted == notWanted)
                    continue;

                if (const auto plain = plainText (*valueObject, value); plain != Plain::yes)
                    return plain;

                values[(size_t) wanted] = value;
            }

            return Plain::yes;
        }

    private:
        detail::BinaryPropertyListLayout layout;
        bool opened = false;

        // A text object that reads back from the XML rendering as it is: no
        // control characters, and not only spaces (which the parser drops, as
        // the plain answer "" says).
        Plain plainText (uint64_t object, std::string& text) const
        {
            const auto offset = layout.offsetOf (object);

            if (! offset.has_value())
                return Plain::broken;

            const auto marker = layout.byteAt (*offset);
            const auto type = marker >> 4;
            auto position = *offset + 1;
            uint64_t length = 0;

            if ((type != 0x5 && type != 0x6) || ! layout.count (marker, position, length))
                return Plain::no;

            const uint64_t unit = type == 0x6 ? 2 : 1;

            if (length > (layout.objectsEnd() - position) / unit)
                return Plain::broken;

            if (type == 0x5)
            {
                text.assign (reinterpret_cast<const char*> (layout.bytesAt (position)), (size_t) length);

                // The rendering takes these as they are, whatever their encoding.
                if (std::any_of (text.begin(), text.end(), [] (char c)
                                 { return (unsigned char) c >= 0x80; }))
                    return Plain::no;
            }
            else if (auto converted = utf8FromUtf16 (layout.bytesAt (position), (size_t) length * 2, true))
            {
                text = std::move (*converted);
            }
            else
            {
                return Plain::no;
            }

            if (std::any_of (text.begin(), text.end(), [] (char c)
                             { return (unsigned char) c < 0x20 || c == 0x7f; }))
                return Plain::no;

            if (text.find_first_not_of (' ') == std::string::npos)
                text.clear();

            return Plain::yes;
        }
    };

    std::optional<Values> binaryValues (const unsigned char* bytes, size_t size, Keys keys)
    {
        std::vector<std::string> values (keys.size());
        const auto plain = BinaryDictionary (bytes, size).values (keys, values);

        if (plain == Plain::yes)
            return textOf (values);

        if (plain == Plain::broken)
            return std::nullopt;

        const auto tree = parsePropertyList (bytes, size);
        return tree != nullptr ? propertyListValuesOf (*tree, keys) : std::nullopt;
    }
} // namespace

std::optional<Values> readPropertyListValues (const void* data, size_t size, Keys keys)
{
    if (data == nullptr || size == 0 || size > maxPropertyListBytes)
        return std::nullopt;

    const auto* bytes = static_cast<const unsigned char*> (data);
    const std::string_view text (static_cast<const char*> (data), size);

    if (text.starts_with ("bplist00"))
        return binaryValues (bytes, size, keys);

    if (text.starts_with ("\xfe\xff") || text.starts_with ("\xff\xfe"))
    {
        const auto utf8 = utf8FromMarkedUtf16 (bytes, size);
        return utf8.has_value() ? xmlValues (*utf8, keys) : std::nullopt;
    }

    return xmlValues (text, keys);
}

std::optional<Values> propertyListValuesOf (const juce::XmlElement& plist, Keys keys)
{
    const juce::XmlElement* dict = nullptr;

    // Tag names are compared exactly: the framework's own lookup ignores case.
    for (auto* child = plist.getFirstChildElement(); child != nullptr && dict == nullptr; child = child->getNextElement())
        if (child->getTagName() == "dict")
            dict = child;

    if (dict == nullptr)
        return std::nullopt;

    Values values (keys.size());

    for (auto* child = dict->getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->getTagName() != "key")
            continue;

        const auto* value = nextValueElement (*child);

        if (value == nullptr)
            break;

        const auto key = child->getAllSubText();

        if (const auto wanted = indexOf (keys, std::string_view (key.toRawUTF8(), key.getNumBytesAsUTF8())); wanted != notWanted)
            values[(size_t) wanted] = value->getAllSubText();
    }

    return values;
}

std::optional<Values> readPropertyListFileValues (const juce::File& file, Keys keys)
{
    const auto bytes = readPropertyListBytes (file);
    return bytes.has_value() ? readPropertyListValues (bytes->data(), bytes->size(), keys) : std::nullopt;
}
} // namespace kvl::platform
