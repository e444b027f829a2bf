/*
 * Checks a raw request head for the relay, parses its Range header against the video size, and
 * writes response heads. checkRelayRequest gives only the method kind and the raw range text;
 * byteRange turns that text into inclusive bounds and a status, and relayResponseHead writes the
 * head for those bounds. Every check refuses by returning a default-constructed result.
 */
#include "plus/RelayRequest.h"

#include "platform/UntrustedJson.h"

#include <algorithm>
#include <limits>

namespace kvl::plus
{
namespace
{
    struct Integer
    {
        juce::int64 value = 0;
        bool ok = false;
    };

    /** Plain decimal digits that fit a signed 64-bit value: no sign, no
        spaces, no exponent, no hexadecimal. */
    Integer integer (const juce::String& text)
    {
        // Nineteen digits reach at most 9999999999999999999, which fits an unsigned 64-bit value,
        // so the loop cannot overflow before the check against 9223372036854775807 below.
        if (text.isEmpty() || text.length() > 19 || ! text.containsOnly ("0123456789"))
            return {};

        juce::uint64 value = 0;

        for (int i = 0; i < text.length(); ++i)
            value = value * 10 + (juce::uint64) (text[i] - '0');

        if (value > (juce::uint64) std::numeric_limits<juce::int64>::max())
            return {};

        return { (juce::int64) value, true };
    }

    /** The text split at every single space, empty pieces included. */
    juce::StringArray splitAtSpaces (const juce::String& line)
    {
        juce::StringArray pieces;
        auto rest = line;

        // Doubled spaces yield empty pieces, so "GET  /x HTTP/1.1" splits into four parts and is
        // refused by the count of three.
        for (auto space = rest.indexOfChar (' '); space >= 0; space = rest.indexOfChar (' '))
        {
            pieces.add (rest.substring (0, space));
            rest = rest.substring (space + 1);
        }

        pieces.add (rest);
        return pieces;
    }

    juce::String reasonOf (int status)
    {
        switch (status)
        {
            case 200:
                return " OK";
            case 206:
                return " Partial Content";
            case 416:
                return " Range Not Satisfiable";
            default:
                // Any status not listed is written as Forbidden; the leading space separates the
                // reason from the number.
                return " Forbidden";
        }
    }
} // namespace

ByteRange byteRange (const juce::String& text, juce::int64 size)
{
    // A video of no size has no valid range, even without a Range header.
    if (size <= 0)
        return {};

    // No Range header asks for the whole file with 200.
    if (text.isEmpty())
        return { 0, size - 1, 200, true };

    if (! text.startsWith ("bytes=") || text.containsChar (','))
        return {};

    const auto bounds = text.substring (6);
    const auto dash = bounds.indexOfChar ('-');

    // Exactly one dash; "bytes=-" leaves both sides empty and fails in integer.
    if (dash < 0 || bounds.lastIndexOfChar ('-') != dash)
        return {};

    const auto a = bounds.substring (0, dash);
    const auto b = bounds.substring (dash + 1);

    if (a.isNotEmpty())
    {
        const auto start = integer (a);
        const auto end = b.isNotEmpty() ? integer (b) : Integer { size - 1, true };

        if (! start.ok || ! end.ok || start.value >= size || end.value < start.value)
            return {};

        // With size 1000, "bytes=500-5000" gives 500..999 and "bytes=0-" gives 0..999;
        // "bytes=1000-" or "bytes=5-3" is refused.
        return { start.value, std::min (end.value, size - 1), 206, true };
    }

    const auto suffix = integer (b);

    if (! suffix.ok || suffix.value <= 0)
        return {};

    // A suffix longer than the file starts at 0: with size 1000, "bytes=-100" gives 900..999 and
    // "bytes=-5000" gives 0..999; "bytes=-0" is refused.
    return { std::max<juce::int64> (0, size - suffix.value), size - 1, 206, true };
}

RelayRequest checkRelayRequest (const void* headBytes, size_t size, const juce::String& path, int port)
{
    juce::String head;

    if (! platform::textFromUtf8 (headBytes, size, head))
        return {};

    const auto lines = juce::StringArray::fromLines (head);

    if (lines.isEmpty())
        return {};

    const auto requestLine = splitAtSpaces (lines[0]);

    // The target must equal the path exactly, so a query string or another path is refused.
    if (requestLine.size() != 3 || (requestLine[0] != "GET" && requestLine[0] != "HEAD")
        || requestLine[1] != path || ! requestLine[2].startsWith ("HTTP/1."))
        return {};

    juce::String host, range;

    for (int i = 1; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        // Names are trimmed and lowercased, so "HOST :" and "Host:" both count as host.
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

        // Browsers send Origin on cross-origin requests; a player does not.
        if (name == "origin")
            return {};

        if (name == "host" || name == "range")
        {
            auto& kept = name == "host" ? host : range;

            // A second Host or Range header refuses the whole request.
            if (kept.isNotEmpty())
                return {};

            kept = value;
        }
    }

    if (host != "127.0.0.1:" + juce::String (port))
        return {};

    // The range text is returned unparsed.
    return { true, requestLine[0] == "HEAD", range };
}

juce::String relayResponseHead (int status, juce::int64 first, juce::int64 last, juce::int64 size)
{
    juce::String extra;

    if (status == 416)
        extra << "Content-Range: bytes */" << size << "\r\nContent-Length: 0\r\n";
    else if (status == 200 || status == 206)
        extra << "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: " << (last - first + 1) << "\r\n";
    else
        extra << "Content-Length: 0\r\n";

    // Example: first 0, last 1048575, size 5000000 gives Content-Length 1048576 and
    // "Content-Range: bytes 0-1048575/5000000".
    if (status == 206)
        extra << "Content-Range: bytes " << first << "-" << last << "/" << size << "\r\n";

    // Every head closes the connection and forbids caching; the trailing empty line ends the head.
    return "HTTP/1.1 " + juce::String (status) + reasonOf (status)
           + "\r\nConnection: close\r\nCache-Control: no-store\r\n" + extra + "\r\n";
}
} // namespace kvl::plus
