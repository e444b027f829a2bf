/*
 * Turns bytes from outside the program into text and JSON values only after checking them.
 * isStrictUtf8 walks the bytes against the UTF-8 byte ranges, and textFromUtf8 and environmentText
 * build strings only from bytes it accepts. parseUntrustedJson checks the bytes again before
 * StrictJsonReader reads them. The reader keeps one cursor over the text, descends through value,
 * object, array, string and number, and counts open containers so that its recursion stops at
 * maxDepth. Any refusal makes the whole parse return a void var, never part of a tree, and
 * int64FromJson narrows the parsed numbers without going out of range.
 */
#include "platform/UntrustedJson.h"

#include "platform/Utf8Encoding.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace kvl::platform
{
namespace
{
    // Every signed 64-bit integer has at most 19 digits; no number the
    // service sends comes near the others.
    constexpr size_t maxNumberDigits = 40;
    // Three digits allow exponents up to 999. From 1e999, overflow is refused below, and 1e-999
    // becomes zero.
    constexpr size_t maxExponentDigits = 3;

    bool inRange (unsigned char c, unsigned char low, unsigned char high)
    {
        return c >= low && c <= high;
    }

    /** A recursive-descent reader of exactly the JSON grammar, on text
        already known to be strict UTF-8. Recursion is bounded by maxDepth. */
    class StrictJsonReader
    {
    public:
        // The reader keeps only a view, so the text must outlive it. depthLimit is the most
        // containers that may be open at once.
        StrictJsonReader (std::string_view textToRead, int depthLimit) : text (textToRead),
                                                                         maxDepth (depthLimit) {}

        // Only an object or an array may stand at the top, with nothing but white space around it.
        // An empty text and a bare "42" are both refused.
        bool document (juce::var& result)
        {
            whiteSpace();

            if (at == text.size())
                return false;

            if (peek() != '{' && peek() != '[')
                return false;

            if (! value (result))
                return false;

            whiteSpace();
            return at == text.size();
        }

    private:
        std::string_view text;
        // at is the index of the next unread byte. depth counts the containers open now, and enter
        // checks it against maxDepth.
        size_t at = 0;
        int maxDepth;
        int depth = 0;

        // At the end this gives NUL. Checked input never holds a NUL, so NUL never matches a real
        // character.
        char peek() const { return at < text.size() ? text[at] : '\0'; }

        bool take (char c)
        {
            if (peek() != c || at == text.size())
                return false;

            ++at;
            return true;
        }

        bool takeWord (std::string_view word)
        {
            // substr stops at the end of the text, so a cut-off "tru" compares unequal and fails.
            if (text.substr (at, word.size()) != word)
                return false;

            at += word.size();
            return true;
        }

        void whiteSpace()
        {
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
                ++at;
        }

        bool value (juce::var& result)
        {
            // Chooses the parse by the first byte. Anything else goes to number, which refuses it
            // unless a digit follows an optional minus sign.
            switch (peek())
            {
                case '{':
                    return object (result);
                case '[':
                    return array (result);
                case '"':
                {
                    std::string s;

                    if (! string (s))
                        return false;

                    result = juce::String::fromUTF8 (s.data(), (int) s.size());
                    return true;
                }
                case 't':
                    // The result is set before the word is checked. On a mismatch the whole parse
                    // is refused, so the stray value is never seen.
                    result = true;
                    return takeWord ("true");
                case 'f':
                    result = false;
                    return takeWord ("false");
                case 'n':
                    result = juce::var();
                    return takeWord ("null");
                default:
                    return number (result);
            }
        }

        // Steps over the bracket and counts it. With maxDepth 2, "[[1]]" passes but "[[[1]]]"
        // fails at the third bracket. Depth is not undone on failure, because failure ends the
        // whole parse.
        bool enter()
        {
            ++at;
            return ++depth <= maxDepth;
        }

        bool object (juce::var& result)
        {
            if (! enter())
                return false;

            auto* members = new juce::DynamicObject();
            // From here result holds the object through its reference count, so an early return
            // leaves nothing to free.
            result = juce::var (members);
            whiteSpace();

            if (! take ('}'))
            {
                for (;;)
                {
                    std::string name;
                    juce::var member;

                    whiteSpace();

                    // An empty member name is refused, because the name becomes an Identifier
                    // below.
                    if (! string (name) || name.empty())
                        return false;

                    whiteSpace();

                    if (! take (':'))
                        return false;

                    whiteSpace();

                    if (! value (member))
                        return false;

                    // setProperty replaces a member already set, so {"a":1,"a":2} keeps 2.
                    members->setProperty (juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size())), member);
                    whiteSpace();

                    if (take ('}'))
                        break;

                    if (! take (','))
                        return false;
                }
            }

            --depth;
            return true;
        }

        bool array (juce::var& result)
        {
            if (! enter())
                return false;

            result = juce::Array<juce::var>();
            // elements points into the array that result now holds. result is not reassigned while
            // the array is filled, so the pointer stays valid.
            auto* elements = result.getArray();
            whiteSpace();

            if (! take (']'))
            {
                for (;;)
                {
                    juce::var element;
                    whiteSpace();

                    if (! value (element))
                        return false;

                    elements->add (std::move (element));
                    whiteSpace();

                    if (take (']'))
                        break;

                    if (! take (','))
                        return false;
                }
            }

            --depth;
            return true;
        }

        // Reads exactly four hex digits as one UTF-16 code unit. The end check also catches the
        // NUL that peek gives past the end.
        bool hexUnit (uint32_t& unit)
        {
            unit = 0;

            for (int i = 0; i < 4; ++i, ++at)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) peek());

                if (at == text.size() || digit < 0)
                    return false;

                unit = unit * 16 + (uint32_t) digit;
            }

            return true;
        }

        // Called with at just past the backslash. It decodes one escape and appends its UTF-8
        // bytes to out.
        bool escape (std::string& out)
        {
            const auto c = peek();
            ++at;

            switch (c)
            {
                case '"':
                    out += '"';
                    return true;
                case '\\':
                    out += '\\';
                    return true;
                case '/':
                    out += '/';
                    return true;
                case 'b':
                    out += '\b';
                    return true;
                case 'f':
                    out += '\f';
                    return true;
                case 'n':
                    out += '\n';
                    return true;
                case 'r':
                    out += '\r';
                    return true;
                case 't':
                    out += '\t';
                    return true;
                case 'u':
                    break;
                default:
                    return false;
            }

            uint32_t unit = 0;

            // A NUL cannot be held by the program's strings; a low surrogate
            // must follow a high one.
            if (! hexUnit (unit) || unit == 0 || (unit >= 0xdc00 && unit <= 0xdfff))
                return false;

            if (unit >= 0xd800 && unit <= 0xdbff)
            {
                uint32_t low = 0;

                if (! takeWord ("\\u") || ! hexUnit (low) || low < 0xdc00 || low > 0xdfff)
                    return false;

                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            }

            appendUtf8 (out, unit);
            return true;
        }

        // Builds the decoded bytes of one string literal in out, leaving at just past the closing
        // quote.
        bool string (std::string& out)
        {
            if (! take ('"'))
                return false;

            for (;;)
            {
                if (at == text.size())
                    return false;

                const auto c = (unsigned char) text[at];

                if (c == '"')
                {
                    ++at;
                    return true;
                }

                // A raw control character must be escaped in a JSON string.
                if (c < 0x20)
                    return false;

                if (c == '\\')
                {
                    ++at;

                    if (! escape (out))
                        return false;
                }
                else
                {
                    // Bytes from 0x80 up are copied unchanged. The text is already strict UTF-8,
                    // so multi-byte sequences stay whole.
                    out += (char) c;
                    ++at;
                }
            }
        }

        size_t digits()
        {
            const auto start = at;

            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;

            return at - start;
        }

        // Checks the number grammar first, then converts exactly that span with from_chars, which
        // accepts the leading minus sign.
        bool number (juce::var& result)
        {
            const auto start = at;
            take ('-');

            const auto leadingZero = peek() == '0';
            auto count = digits();

            // "0" and "-0" pass, while "01" and a lone "-" are refused.
            if (count == 0 || (leadingZero && count > 1))
                return false;

            bool integer = true;

            if (take ('.'))
            {
                integer = false;
                const auto fraction = digits();

                if (fraction == 0)
                    return false;

                count += fraction;
            }

            bool negativeExponent = false;

            if (peek() == 'e' || peek() == 'E')
            {
                ++at;
                integer = false;
                negativeExponent = peek() == '-';

                if (peek() == '+' || peek() == '-')
                    ++at;

                const auto exponent = digits();

                if (exponent == 0 || exponent > maxExponentDigits)
                    return false;
            }

            // count holds the digits of the integer part plus the fraction. The exponent's digits
            // are bounded on their own above.
            if (count > maxNumberDigits)
                return false;

            const auto* first = text.data() + start;
            const auto* last = text.data() + at;

            if (integer)
            {
                juce::int64 n = 0;

                // from_chars refuses values outside the int64 range, such as 9223372036854775808.
                if (std::from_chars (first, last, n).ec != std::errc())
                    return false;

                // 42 comes back as int. 3000000000 does not fit an int, so it comes back as int64.
                if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                    result = (int) n;
                else
                    result = n;

                return true;
            }

            double d = 0;
            const auto parsed = std::from_chars (first, last, d);

            // Too small to represent is zero; too large is refused.
            if (parsed.ec == std::errc::result_out_of_range && negativeExponent)
                d = *first == '-' ? -0.0 : 0.0;
            else if (parsed.ec != std::errc() || ! std::isfinite (d))
                return false;

            result = d;
            return true;
        }
    };
} // namespace

bool isStrictUtf8 (const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];

        // NUL is refused even though it is valid UTF-8.
        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The range of the second byte depends on the lead byte (RFC 3629):
        // it is what rules out overlong forms, surrogates and values above
        // U+10FFFF.
        size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;

        // Each lead byte sets the sequence length and the second-byte range. E0 80 80 (an overlong
        // form), ED A0 80 (U+D800) and F4 90 80 80 (U+110000) each fail at the second byte. C0,
        // C1, F5 to FF and bare continuation bytes match no lead byte.
        if (inRange (lead, 0xc2, 0xdf))
            length = 2;
        else if (lead == 0xe0)
            length = 3, low = 0xa0;
        else if (lead == 0xed)
            length = 3, high = 0x9f;
        else if (inRange (lead, 0xe1, 0xef))
            length = 3;
        else if (lead == 0xf0)
            length = 4, low = 0x90;
        else if (lead == 0xf4)
            length = 4, high = 0x8f;
        else if (inRange (lead, 0xf1, 0xf3))
            length = 4;
        else
            return false;

        // The room left is checked before any index, so a sequence cut off at the end is refused
        // without reading past the buffer.
        if (size - i < length || ! inRange (bytes[i + 1], low, high))
            return false;

        for (size_t k = 2; k < length; ++k)
            if (! inRange (bytes[i + k], 0x80, 0xbf))
                return false;

        i += length;
    }

    return true;
}

bool textFromUtf8 (const void* data, size_t size, juce::String& text)
{
    // The text is cleared first, so every refusal leaves it empty.
    text = {};

    if (size == 0)
        return true;

    // juce's UTF-8 conversion takes an int byte count, so longer input is refused.
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()) || ! isStrictUtf8 (data, size))
        return false;

    text = juce::String::fromUTF8 (static_cast<const char*> (data), static_cast<int> (size));
    return true;
}

juce::String environmentText (const char* name)
{
    juce::String text;

    // An unset variable gives a null pointer and so empty text. Bytes that fail the check also
    // leave the text empty.
    if (const auto* value = std::getenv (name))
        textFromUtf8 (value, std::strlen (value), text);

    return text;
}

juce::var parseUntrustedJson (const juce::String& text, int maxDepth)
{
    // The String's own bytes are checked again, because the reader copies string bytes unchanged
    // and relies on the text holding no NUL.
    const std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::var parsed;

    if (! isStrictUtf8 (bytes.data(), bytes.size()) || ! StrictJsonReader (bytes, maxDepth).document (parsed))
        return {};

    return parsed;
}

std::optional<juce::int64> int64FromJson (const juce::var& value)
{
    if (isJsonInteger (value))
        return static_cast<juce::int64> (value);

    if (! value.isDouble())
        return std::nullopt;

    // 2^63 is exact as a double; every double below it converts.
    const auto d = static_cast<double> (value);
    // This limit is 2^63. The checks below keep -2^63 itself but refuse 2^63 and above.
    constexpr auto limit = 9223372036854775808.0;

    if (! std::isfinite (d) || d >= limit || d < -limit)
        return std::nullopt;

    // The conversion truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    return static_cast<juce::int64> (d);
}
} // namespace kvl::platform
