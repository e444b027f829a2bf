#include "platform/PropertyList.h"

#include "platform/BinaryPropertyList.h"
#include "platform/StrictXml.h"
#include "platform/UntrustedJson.h"
#include "platform/Utf8Encoding.h"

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
    bool acceptsStrictXml (std::string_view text)
    {
        detail::XmlEvents nothingToCollect;
        return detail::StrictXmlReader (text, nothingToCollect).read() == detail::StrictXmlOutcome::accepted;
    }

    std::unique_ptr<juce::XmlElement> parseXmlText (std::string_view text)
    {
        if (text.starts_with ("\xef\xbb\xbf"))
            text.remove_prefix (3);

        juce::String decoded;

        if (text.empty() || ! textFromUtf8 (text.data(), text.size(), decoded) || ! acceptsStrictXml (text))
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

        bool accepts() { return layout.open (data, size) && walk (layout.topObject()); }

    private:
        // Each object visit, counting repeated references, and the text and data
        // bytes of those visits. The XML form of a tree within these budgets is a
        // few times maxPropertyListBytes at most.
        static constexpr size_t maxVisits = 100000;
        static constexpr uint64_t maxPayloadBytes = maxPropertyListBytes;

        const unsigned char* data;
        size_t size;
        detail::BinaryPropertyListLayout layout;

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

                const auto offset = layout.offsetOf (next.object);

                if (! offset.has_value())
                    return false;

                const auto marker = layout.byteAt (*offset);
                const auto type = marker >> 4;
                auto position = *offset + 1;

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
                        if (! layout.count (marker, position, length))
                            return false;
                        break;

                    default:
                        return false;
                }

                if (type != 0xa && type != 0xd)
                {
                    const uint64_t unit = type == 0x6 ? 2 : 1;

                    if (length > (layout.objectsEnd() - position) / unit)
                        return false;

                    payload += length * unit;

                    if (payload > maxPayloadBytes)
                        return false;

                    continue;
                }

                // A dictionary holds its key references, then its value references.
                const unsigned perElement = type == 0xd ? 2 : 1;

                if (! layout.referencesFit (position, length, perElement))
                    return false;

                const auto references = length * perElement;

                if (references > maxVisits - visits || next.depth + 1 > maxPropertyListNesting - 1)
                    return false;

                visits += (size_t) references;

                for (uint64_t i = 0; i < references; ++i)
                {
                    const auto object = layout.referenceAt (position, i);

                    if (! object.has_value())
                        return false;

                    pending.push_back ({ *object, next.depth + 1, type == 0xd && i < length });
                }
            }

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

    // An XML property list may also be written in UTF-16 behind a byte-order
    // mark: its UTF-8 form is checked and parsed like any other.
    if (const auto text = utf8FromMarkedUtf16 (bytes, size))
        return parseXmlText (*text);

    return parseBinary (bytes, size);
}

std::optional<std::vector<unsigned char>> readPropertyListBytes (const juce::File& file)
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
        const auto wanted = buffer.size() - filled;
        const auto got = ::read (descriptor.fd, buffer.data() + filled, wanted);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return {};

        filled += (size_t) got;

        // A regular file gives less than asked only at its end: no second
        // read is needed to see that (a scan reads thousands of these).
        if ((size_t) got < wanted)
            break;
    }

    if (filled == buffer.size())
        return {};

    buffer.resize (filled);
    return buffer;
}

std::unique_ptr<juce::XmlElement> readPropertyListFile (const juce::File& file)
{
    const auto bytes = readPropertyListBytes (file);
    return bytes.has_value() ? parsePropertyList (bytes->data(), bytes->size()) : nullptr;
}

const juce::XmlElement* nextValueElement (const juce::XmlElement& element)
{
    for (auto* next = element.getNextElement(); next != nullptr; next = next->getNextElement())
        if (! next->isTextElement())
            return next;

    return nullptr;
}
} // namespace kvl::platform
