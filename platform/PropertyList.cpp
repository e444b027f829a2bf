#include "platform/PropertyList.h"

#include "platform/UntrustedJson.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvl::platform
{
namespace
{
    //==============================================================================
    // The framework's XML parser recurses once per nesting level, expands entities
    // declared in a DOCTYPE without bounds and keeps parsing after many errors, so
    // a planted Info.plist could exhaust the stack or run for hours. It is only
    // handed text that this strict reader has accepted: well-formed XML without a
    // DTD internal subset, without entities other than the predefined and numeric
    // ones, without NUL characters, and nested no deeper than the limit. For such
    // text the framework's parser follows the ordinary path.
    class StrictXmlCheck
    {
    public:
        explicit StrictXmlCheck (std::string_view textToCheck) : text (textToCheck) {}

        bool accepts()
        {
            if (! prolog())
                return false;

            if (! element())
                return false;

            return miscellany() && at == text.size();
        }

    private:
        std::string_view text;
        size_t at = 0;

        bool startsWith (std::string_view s) const { return text.substr (at).starts_with (s); }

        // Steps over c when it comes next.
        bool take (char c)
        {
            if (at == text.size() || text[at] != c)
                return false;

            ++at;
            return true;
        }

        bool skipPast (std::string_view terminator)
        {
            const auto end = text.find (terminator, at);

            if (end == std::string_view::npos)
                return false;

            at = end + terminator.size();
            return true;
        }

        static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

        static bool isNameStart (char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        }

        static bool isNameChar (char c)
        {
            return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }

        void spaces()
        {
            while (at < text.size() && isSpace (text[at]))
                ++at;
        }

        std::string_view name()
        {
            const auto start = at;

            if (at < text.size() && isNameStart (text[at]))
                while (at < text.size() && isNameChar (text[at]))
                    ++at;

            return text.substr (start, at - start);
        }

        // Comments, processing instructions and white space, between markup.
        bool miscellany()
        {
            for (;;)
            {
                spaces();

                if (startsWith ("<!--"))
                {
                    at += 4;

                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    at += 2;

                    if (! skipPast ("?>"))
                        return false;
                }
                else
                {
                    return true;
                }
            }
        }

        bool prolog()
        {
            if (! miscellany())
                return false;

            if (startsWith ("<!DOCTYPE"))
            {
                // The framework's parser ends the DOCTYPE at the first ">" that
                // closes every "<" inside it, quotes or not. Without "<" and
                // "[" that is the first ">", so this check and the parser see
                // the same markup after it, and no internal subset can declare
                // an entity.
                at += 9;

                const auto end = text.find ('>', at);

                if (end == std::string_view::npos || text.substr (at, end - at).find_first_of ("<[") != std::string_view::npos)
                    return false;

                at = end + 1;
            }

            return miscellany();
        }

        // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#123;" or "&#x1F;" naming a
        // Unicode scalar value.
        bool reference()
        {
            ++at;

            if (at < text.size() && text[at] == '#')
            {
                ++at;
                const bool hex = at < text.size() && text[at] == 'x';
                at += hex ? 1 : 0;
                uint32_t value = 0;
                int digits = 0;

                for (; at < text.size() && digits < 8; ++at, ++digits)
                {
                    const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[at])
                                           : (text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1);

                    if (digit < 0)
                        break;

                    value = value * (hex ? 16u : 10u) + (uint32_t) digit;
                }

                if (digits == 0 || digits == 8 || ! take (';'))
                    return false;

                return value != 0 && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
            }

            const auto entity = name();

            if (! take (';'))
                return false;

            return entity == "amp" || entity == "lt" || entity == "gt" || entity == "quot" || entity == "apos";
        }

        bool attributeValue()
        {
            if (at == text.size() || (text[at] != '"' && text[at] != '\''))
                return false;

            const auto quote = text[at++];

            while (at < text.size() && text[at] != quote)
            {
                if (text[at] == '<')
                    return false;

                if (text[at] == '&')
                {
                    if (! reference())
                        return false;
                }
                else
                {
                    ++at;
                }
            }

            return take (quote);
        }

        // One element with everything inside it. Nesting is tracked with an explicit
        // stack of open names, so this check itself never recurses.
        bool element()
        {
            std::vector<std::string_view> open;

            do
            {
                if (at == text.size() || text[at] != '<')
                    return false;

                if (open.empty())
                {
                    if (! startTag (open))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    at += 2;

                    if (name() != open.back())
                        return false;

                    spaces();

                    if (! take ('>'))
                        return false;

                    open.pop_back();
                }
                else if (startsWith ("<!--"))
                {
                    at += 4;

                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    // The framework's parser loops forever on an instruction followed
                    // by text inside an element; property lists never hold one there.
                    return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    at += 9;

                    if (! skipPast ("]]>"))
                        return false;
                }
                else if (! startTag (open))
                {
                    return false;
                }

                if (! open.empty() && ! characterData())
                    return false;
            } while (! open.empty());

            return true;
        }

        bool startTag (std::vector<std::string_view>& open)
        {
            ++at;
            const auto tag = name();

            if (tag.empty())
                return false;

            for (;;)
            {
                const auto before = at;
                spaces();

                if (startsWith ("/>"))
                {
                    at += 2;
                    return true;
                }

                if (startsWith (">"))
                {
                    ++at;

                    if ((int) open.size() + 1 > maxPropertyListNesting)
                        return false;

                    open.push_back (tag);
                    return true;
                }

                if (at == before || name().empty())
                    return false;

                spaces();

                if (! take ('='))
                    return false;

                spaces();

                if (! attributeValue())
                    return false;
            }
        }

        // Text up to the next markup.
        bool characterData()
        {
            while (at < text.size() && text[at] != '<')
            {
                if (text[at] == '&')
                {
                    if (! reference())
                        return false;
                }
                else
                {
                    ++at;
                }
            }

            return at < text.size();
        }
    };

    std::unique_ptr<juce::XmlElement> parseXmlText (std::string_view text)
    {
        if (text.starts_with ("\xef\xbb\xbf"))
            text.remove_prefix (3);

        juce::String decoded;

        if (text.empty() || ! textFromUtf8 (text.data(), text.size(), decoded) || ! StrictXmlCheck (text).accepts())
            return {};

        juce::XmlDocument document (decoded);
        // Values are compared as they are written, white space included.
        document.setEmptyTextElementsIgnored (false);
        return document.getDocumentElement();
    }

    //==============================================================================
    // The property list library recurses once per nesting level and copies an
    // object each time it is referenced, so a small planted binary file can crash
    // it or make it build an exponentially large tree. Before the library sees the
    // bytes, this walk checks the whole object graph with explicit bounds: every
    // offset and reference inside the file, only the object types an Info.plist
    // uses, and the tree the library would build no deeper than the XML limit and
    // no larger than these budgets.
    class BinaryPropertyListCheck
    {
    public:
        BinaryPropertyListCheck (const unsigned char* bytes, size_t byteCount)
            : data (bytes),
              size (byteCount)
        {
        }

        bool accepts()
        {
            if (size < headerSize + trailerSize + 1 || std::memcmp (data, "bplist00", headerSize) != 0)
                return false;

            const auto* trailer = data + size - trailerSize;
            offsetSize = trailer[6];
            referenceSize = trailer[7];
            const auto objectCount = bigEndian (trailer + 8, 8);
            const auto top = bigEndian (trailer + 16, 8);
            offsetTable = bigEndian (trailer + 24, 8);

            if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8)
                return false;

            // Every object takes at least one byte, so the counts below cannot overflow.
            if (objectCount == 0 || objectCount > size || top >= objectCount
                || offsetTable < headerSize || offsetTable > size - trailerSize
                || objectCount * offsetSize > size - trailerSize - offsetTable)
                return false;

            objects = objectCount;
            return walk (top);
        }

    private:
        // Each object visit, counting repeated references, and the text and data
        // bytes of those visits. The XML form of a tree within these budgets is a
        // few times maxPropertyListBytes at most.
        static constexpr size_t maxVisits = 100000;
        static constexpr uint64_t maxPayloadBytes = maxPropertyListBytes;

        static constexpr size_t headerSize = 8;
        static constexpr size_t trailerSize = 32;

        const unsigned char* data;
        size_t size;
        unsigned offsetSize = 0;
        unsigned referenceSize = 0;
        uint64_t objects = 0;
        uint64_t offsetTable = 0;

        static uint64_t bigEndian (const unsigned char* p, unsigned count)
        {
            uint64_t value = 0;

            for (unsigned i = 0; i < count; ++i)
                value = (value << 8) | p[i];

            return value;
        }

        struct Pending
        {
            uint64_t object;
            int depth;
            bool mustBeString;
        };

        bool walk (uint64_t top)
        {
            std::vector<Pending> pending { { top, 1, false } };
            size_t visits = 1;
            uint64_t payload = 0;

            while (! pending.empty())
            {
                const auto next = pending.back();
                pending.pop_back();

                const auto offset = bigEndian (data + offsetTable + next.object * offsetSize, offsetSize);

                if (offset < headerSize || offset >= offsetTable)
                    return false;

                const auto marker = data[offset];
                const auto type = marker >> 4;
                auto position = offset + 1;

                if (next.mustBeString && type != 0x5 && type != 0x6)
                    return false;

                uint64_t length = 0;

                switch (type)
                {
                    case 0x0:
                        if (marker != 0x08 && marker != 0x09)
                            return false;
                        continue;

                    case 0x1:
                        if ((marker & 0xf) > 4)
                            return false;
                        length = uint64_t (1) << (marker & 0xf);
                        break;

                    case 0x2:
                        if ((marker & 0xf) != 2 && (marker & 0xf) != 3)
                            return false;
                        length = uint64_t (1) << (marker & 0xf);
                        break;

                    case 0x3:
                        if (marker != 0x33)
                            return false;
                        length = 8;
                        break;

                    case 0x4:
                    case 0x5:
                    case 0x6:
                    case 0xa:
                    case 0xd:
                        if (! count (marker, position, length))
                            return false;
                        break;

                    default:
                        return false;
                }

                if (type != 0xa && type != 0xd)
                {
                    const uint64_t unit = type == 0x6 ? 2 : 1;

                    if (length > (offsetTable - position) / unit)
                        return false;

                    payload += length * unit;

                    if (payload > maxPayloadBytes)
                        return false;

                    continue;
                }

                // A dictionary holds its key references, then its value references.
                const uint64_t perElement = type == 0xd ? 2 : 1;

                if (length > (offsetTable - position) / (referenceSize * perElement))
                    return false;

                const auto references = length * perElement;

                if (references > maxVisits - visits || next.depth + 1 > maxPropertyListNesting - 1)
                    return false;

                visits += (size_t) references;

                for (uint64_t i = 0; i < references; ++i)
                {
                    const auto object = bigEndian (data + position + i * referenceSize, referenceSize);

                    if (object >= objects)
                        return false;

                    pending.push_back ({ object, next.depth + 1, type == 0xd && i < length });
                }
            }

            return true;
        }

        // The element count of a container, text or data object: the low four bits
        // of the marker, or an integer object that follows when they are all set.
        bool count (unsigned char marker, uint64_t& position, uint64_t& result) const
        {
            result = marker & 0xfu;

            if (result != 0xf)
                return true;

            if (position >= offsetTable)
                return false;

            const auto intMarker = data[position++];
            const auto bytes = 1u << (intMarker & 0xf);

            if ((intMarker >> 4) != 0x1 || (intMarker & 0xf) > 3 || bytes > offsetTable - position)
                return false;

            result = bigEndian (data + position, bytes);
            position += bytes;
            return true;
        }
    };

    struct PlistDeleter
    {
        void operator() (void* node) const { plist_free (static_cast<plist_t> (node)); }
    };

    struct XmlTextDeleter
    {
        void operator() (char* text) const { plist_to_xml_free (text); }
    };

    std::unique_ptr<juce::XmlElement> parseBinary (const unsigned char* bytes, size_t size)
    {
        if (! BinaryPropertyListCheck (bytes, size).accepts())
            return {};

        plist_t root = nullptr;
        plist_from_bin (reinterpret_cast<const char*> (bytes), (uint32_t) size, &root);
        const std::unique_ptr<void, PlistDeleter> ownedRoot (root);

        if (root == nullptr)
            return {};

        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml (root, &xml, &length);
        const std::unique_ptr<char, XmlTextDeleter> ownedXml (xml);

        if (xml == nullptr)
            return {};

        return parseXmlText (std::string_view (xml, length));
    }

    // An XML property list may also be written in UTF-16 behind a byte-order
    // mark. Its UTF-8 form, then checked and parsed like any other; nothing
    // when the bytes are not UTF-16 with a mark, or hold an unpaired surrogate.
    std::optional<std::string> utf8FromUtf16 (const unsigned char* bytes, size_t size)
    {
        if (size < 2 || size % 2 != 0)
            return {};

        const bool bigEndian = bytes[0] == 0xfe && bytes[1] == 0xff;

        if (! bigEndian && ! (bytes[0] == 0xff && bytes[1] == 0xfe))
            return {};

        const auto unitAt = [&] (size_t i) -> uint32_t
        {
            return bigEndian ? (uint32_t (bytes[i]) << 8 | bytes[i + 1])
                             : (uint32_t (bytes[i + 1]) << 8 | bytes[i]);
        };

        std::string text;
        text.reserve (size * 3 / 2);

        for (size_t i = 2; i < size; i += 2)
        {
            auto c = unitAt (i);

            if (c >= 0xdc00 && c <= 0xdfff)
                return {};

            if (c >= 0xd800 && c <= 0xdbff)
            {
                const auto low = i + 2 < size ? unitAt (i + 2) : 0;

                if (low < 0xdc00 || low > 0xdfff)
                    return {};

                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }

            char encoded[4];
            juce::CharPointer_UTF8 end (encoded);
            end.write ((juce::juce_wchar) c);
            text.append (encoded, (size_t) (end.getAddress() - encoded));
        }

        return text;
    }

    struct FileDescriptor
    {
        int fd = -1;
        ~FileDescriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }
    };
} // namespace

std::unique_ptr<juce::XmlElement> parsePropertyList (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maxPropertyListBytes)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (auto xml = parseXmlText (std::string_view (static_cast<const char*> (data), size)))
        return xml;

    if (const auto text = utf8FromUtf16 (bytes, size))
        return parseXmlText (*text);

    return parseBinary (bytes, size);
}

std::unique_ptr<juce::XmlElement> readPropertyListFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info = {};

    // Checked before opening: opening a FIFO would wait for a writer.
    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0
        || (uint64_t) info.st_size > maxPropertyListBytes)
        return {};

    FileDescriptor descriptor { ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };

    // The path may have been swapped for something else since the check.
    if (descriptor.fd < 0 || ::fstat (descriptor.fd, &info) != 0 || ! S_ISREG (info.st_mode)
        || info.st_size < 0 || (uint64_t) info.st_size > maxPropertyListBytes)
        return {};

    // One byte more than the file's size shows whether it grew while being read.
    std::vector<unsigned char> buffer ((size_t) info.st_size + 1);
    size_t filled = 0;

    while (filled < buffer.size())
    {
        const auto got = ::read (descriptor.fd, buffer.data() + filled, buffer.size() - filled);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return {};

        if (got == 0)
            break;

        filled += (size_t) got;
    }

    if (filled == buffer.size())
        return {};

    return parsePropertyList (buffer.data(), filled);
}

const juce::XmlElement* nextValueElement (const juce::XmlElement& element)
{
    for (auto* next = element.getNextElement(); next != nullptr; next = next->getNextElement())
        if (! next->isTextElement())
            return next;

    return nullptr;
}
} // namespace kvl::platform
