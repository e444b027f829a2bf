#pragma once

#include "platform/PropertyList.h"

#include <cstdint>
#include <string_view>
#include <vector>

/** The XML grammar on which the framework's XML parser is safe.

    The framework's XML parser recurses once per nesting level, expands
    entities declared in a DOCTYPE without bounds and keeps parsing after many
    errors, so a planted Info.plist could exhaust the stack or run for hours.
    It is only handed text that this strict reader has accepted: well-formed
    XML without a DTD internal subset, without entities other than the
    predefined and numeric ones, and nested no deeper than
    maxPropertyListNesting. (NUL characters and malformed UTF-8 are refused
    by the callers' UTF-8 check.) For such text the framework's parser
    follows the ordinary path.

    The same walk serves readers that need a few values and no tree: it tells
    a handler what it meets inside the root element, and the handler may stop
    it early. Everything before that point has been checked. */
namespace kvl::platform::detail
{
/** What the reader tells a handler, in document order. Comments tell
    nothing: they split no text. */
struct XmlEvents
{
    /** A start tag; an empty-element tag is a start tag at once followed by
        its end tag. Returning false stops the walk. */
    bool startElement (std::string_view) { return true; }

    /** An end tag. Returning false stops the walk. */
    bool endElement() { return true; }

    /** Character data as written, between markup and references. */
    void characters (std::string_view) {}

    /** A character reference or a predefined entity: the code point. */
    void reference (uint32_t) {}

    /** The content of a CDATA section. */
    void cdata (std::string_view) {}
};

enum class StrictXmlOutcome
{
    refused,
    stopped,
    accepted
};

template <typename Handler = XmlEvents>
class StrictXmlReader
{
public:
    StrictXmlReader (std::string_view textToRead, Handler& handlerToTell)
        : text (textToRead),
          handler (handlerToTell)
    {
    }

    /** accepted: the whole text is a document of the strict grammar.
        stopped: the handler stopped the walk at position(), and the text up
        to there could begin such a document. refused: neither. */
    StrictXmlOutcome read()
    {
        if (! prolog())
            return StrictXmlOutcome::refused;

        if (! element())
            return stoppedByHandler ? StrictXmlOutcome::stopped : StrictXmlOutcome::refused;

        return miscellany() && at == text.size() ? StrictXmlOutcome::accepted : StrictXmlOutcome::refused;
    }

    size_t position() const { return at; }

private:
    std::string_view text;
    Handler& handler;
    size_t at = 0;
    bool stoppedByHandler = false;

    // NUL is no more a character of a document than a malformed reference.
    static constexpr uint32_t notAReference = 0;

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

    static int digitValue (char c, bool hex)
    {
        if (c >= '0' && c <= '9')
            return c - '0';

        if (hex && c >= 'a' && c <= 'f')
            return c - 'a' + 10;

        if (hex && c >= 'A' && c <= 'F')
            return c - 'A' + 10;

        return -1;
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
            // closes every "<" inside it, quotes or not. Without "<" and "["
            // that is the first ">", so this check and the parser see the same
            // markup after it, and no internal subset can declare an entity.
            at += 9;

            const auto end = text.find ('>', at);

            if (end == std::string_view::npos || text.substr (at, end - at).find_first_of ("<[") != std::string_view::npos)
                return false;

            at = end + 1;
        }

        return miscellany();
    }

    // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#123;" or "&#x1F;" naming a
    // Unicode scalar value: the code point, or notAReference.
    uint32_t reference()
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
                const auto digit = digitValue (text[at], hex);

                if (digit < 0)
                    break;

                value = value * (hex ? 16u : 10u) + (uint32_t) digit;
            }

            if (digits == 0 || digits == 8 || ! take (';'))
                return notAReference;

            return value <= 0x10ffff && (value < 0xd800 || value > 0xdfff) ? value : notAReference;
        }

        const auto entity = name();

        if (! take (';'))
            return notAReference;

        if (entity == "amp")
            return '&';

        if (entity == "lt")
            return '<';

        if (entity == "gt")
            return '>';

        if (entity == "quot")
            return '"';

        if (entity == "apos")
            return '\'';

        return notAReference;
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
                if (reference() == notAReference)
                    return false;
            }
            else
            {
                ++at;
            }
        }

        return take (quote);
    }

    bool stop()
    {
        stoppedByHandler = true;
        return false;
    }

    // One element with everything inside it. Nesting is tracked with an explicit
    // stack of open names, so this reader itself never recurses.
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

                if (! handler.endElement())
                    return stop();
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
                const auto start = at;

                if (! skipPast ("]]>"))
                    return false;

                handler.cdata (text.substr (start, at - 3 - start));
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

                if (! handler.startElement (tag) || ! handler.endElement())
                    return stop();

                return true;
            }

            if (startsWith (">"))
            {
                ++at;

                if ((int) open.size() + 1 > maxPropertyListNesting)
                    return false;

                open.push_back (tag);

                if (! handler.startElement (tag))
                    return stop();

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
        auto start = at;

        while (at < text.size() && text[at] != '<')
        {
            if (text[at] != '&')
            {
                ++at;
                continue;
            }

            if (at > start)
                handler.characters (text.substr (start, at - start));

            const auto codePoint = reference();

            if (codePoint == notAReference)
                return false;

            handler.reference (codePoint);
            start = at;
        }

        if (at > start)
            handler.characters (text.substr (start, at - start));

        return at < text.size();
    }
};
} // namespace kvl::platform::detail
