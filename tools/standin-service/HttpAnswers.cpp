/*
 * Shared helpers for the service's HTTP handlers, built on httplib and JUCE. They build JSON
 * objects and answers, read a JSON request body behind a media-type check and a scan of its shape,
 * and take a bearer token from the Authorization header. They also escape text for HTML and URL
 * paths and stream part of a file as a body. jsonObjectBody runs withinParserLimits before JUCE's
 * parser and writes any error answer itself, so callers only check the returned optional.
 */
#include "HttpAnswers.h"

#include <poll.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

namespace kvl::standin
{
namespace
{
    // Request bodies are a few small members. The framework's JSON parser
    // recurses once per nesting level and accumulates integers without an
    // overflow check, so deeper nesting and longer digit runs than these are
    // refused before it ever sees them.
    constexpr int maximumNesting = 16;
    constexpr int longestDigitRun = 18;

    // The largest read per content-provider call; a longer body is sent over several calls.
    constexpr size_t fileReadSize = 65536;

    // One pass over the raw text that skips string contents, so brackets and digits inside quotes
    // don't count. A backslash escapes the next character, so an escaped quote does not end the
    // string. The seventeenth nested "[" or "{" fails. A run of 19 digits outside strings fails,
    // while 18 passes.
    bool withinParserLimits (const std::string& text)
    {
        auto depth = 0;
        auto digits = 0;
        auto inString = false;
        auto escaped = false;

        for (auto c : text)
        {
            if (inString)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;

                continue;
            }

            // Any non-digit resets the run, so "1.5e10" is three short runs.
            digits = (c >= '0' && c <= '9') ? digits + 1 : 0;

            if (digits > longestDigitRun)
                return false;

            if (c == '"')
                inString = true;
            else if (c == '[' || c == '{')
            {
                if (++depth > maximumNesting)
                    return false;
            }
            else if (c == ']' || c == '}')
                --depth;
        }

        return true;
    }
} // namespace

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The var takes ownership of the released object.
    auto result = std::make_unique<juce::DynamicObject>();

    for (const auto& [name, value] : members)
        result->setProperty (name, value);

    return juce::var (result.release());
}

juce::var stringArray (const std::vector<std::string>& strings)
{
    juce::Array<juce::var> array;

    for (const auto& text : strings)
        array.add (juce::String (text));

    return array;
}

void answerJson (httplib::Response& response, int status, const juce::var& body)
{
    response.status = status;
    // The true argument makes JSON::toString write the body on one line.
    response.set_content (juce::JSON::toString (body, true).toStdString(), "application/json; charset=utf-8");
}

std::string httpDate (juce::int64 seconds)
{
    static const char* const days[] { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const months[] { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

    // gmtime_r converts in UTC, so 0 seconds gives "Thu, 01 Jan 1970 00:00:00 GMT". That is 29
    // characters, well inside the 40-byte buffer.
    const auto time = (std::time_t) seconds;
    std::tm utc {};
    gmtime_r (&time, &utc);

    char text[40];
    std::snprintf (text, sizeof (text), "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

void answerError (httplib::Response& response, int status, const std::string& code, const std::string& message)
{
    answerJson (response, status, object ({ { "message", juce::String (message) }, { "code", juce::String (code) } }));
}

std::optional<juce::var> jsonObjectBody (const httplib::Request& request, httplib::Response& response, bool emptyIsObject)
{
    // Only with emptyIsObject does an empty body skip the checks. Otherwise it falls through and
    // ends in 415 or 400.
    if (request.body.empty() && emptyIsObject)
        return object ({});

    // A body is read as JSON only when it says it is JSON, as a real
    // server's framework does: the media type, whatever parameters follow.
    const auto mediaType = juce::String (request.get_header_value ("Content-Type")).upToFirstOccurrenceOf (";", false, false).trim();

    // Parameters such as "; charset=utf-8" are cut off and letter case is ignored, so
    // "Application/JSON; charset=utf-8" passes.
    if (! mediaType.equalsIgnoreCase ("application/json"))
    {
        answerError (response, 415, "unsupported_media_type", "El cuerpo de la solicitud debe enviarse como application/json.");
        return std::nullopt;
    }

    juce::var body;

    const auto* bytes = request.body.data();
    const auto size = static_cast<int> (request.body.size());

    // The checks run in this order so the parser never sees text past the nesting or digit limits,
    // or invalid UTF-8. A top-level array or scalar also fails, since it has no DynamicObject.
    if (! withinParserLimits (request.body)
        || ! juce::CharPointer_UTF8::isValidString (bytes, size)
        || juce::JSON::parse (juce::String::fromUTF8 (bytes, size), body).failed()
        || body.getDynamicObject() == nullptr)
    {
        answerError (response, 400, "invalid_json", "El cuerpo de la solicitud debe ser un objeto JSON.");
        return std::nullopt;
    }

    return body;
}

juce::String stringMember (const juce::var& body, const char* name)
{
    // A number or boolean member reads as empty rather than being converted.
    const auto value = body[name];
    return value.isString() ? value.toString().trim() : juce::String();
}

std::string bearerToken (const httplib::Request& request)
{
    // The scheme's name in any letter case, spaces, then one credential of
    // the characters a bearer token may hold, and nothing after it.
    const auto header = juce::String (request.get_header_value ("Authorization"));
    // Without a space, scheme is the whole header and credential is empty, so the header is
    // refused. For "bearer abc==", scheme is "bearer" and body is "abc", and the function returns
    // "abc==". Trailing "=" is trimmed only for the check; an "=" elsewhere, or a space after the
    // token, fails containsOnly.
    const auto scheme = header.upToFirstOccurrenceOf (" ", false, false);
    const auto credential = header.fromFirstOccurrenceOf (" ", false, false).trimStart();
    const auto body = credential.trimCharactersAtEnd ("=");

    if (! scheme.equalsIgnoreCase ("Bearer") || body.isEmpty()
        || ! body.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~+/"))
        return {};

    return credential.toStdString();
}

juce::String htmlEscaped (const juce::String& text)
{
    // "&" is replaced first. Replacing it later would also turn the "&" of the new entities into
    // "&amp;".
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;").replace ("'", "&#39;");
}

std::string urlPathEncoded (const std::string& text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;

    for (auto c : text)
    {
        const auto byte = static_cast<unsigned char> (c);

        // Letters, digits and "-._~" stay, and every other byte becomes %XX in upper-case hex. So
        // "a b(1).pkg" gives "a%20b%281%29.pkg", and each byte of a multi-byte UTF-8 character is
        // encoded on its own.
        if (std::isalnum (byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~')
            encoded.push_back (c);
        else
        {
            encoded.push_back ('%');
            encoded.push_back (digits[byte >> 4]);
            encoded.push_back (digits[byte & 0x0f]);
        }
    }

    return encoded;
}
void streamFileBytes (httplib::Response& response, const juce::File& file, std::uint64_t first, std::uint64_t length, const std::string& contentType)
{
    // A zero length answers an empty body without opening the file.
    if (length == 0)
    {
        response.set_content (std::string(), contentType);
        return;
    }

    // Held by shared_ptr so the stream outlives this call; the provider lambda, which httplib
    // calls later, keeps a copy.
    auto input = std::make_shared<std::ifstream> (file.getFullPathName().toStdString(), std::ios::binary);

    response.set_content_provider (static_cast<size_t> (length), contentType, [input, first] (size_t offset, size_t remaining, httplib::DataSink& sink)
                                   {
            std::vector<char> buffer (std::min (remaining, fileReadSize));
            // Each call seeks to first + offset, so it does not depend on where the previous read
            // stopped. For first 100 and length 150000, the calls read from 100, 65636 and 131172.
            input->seekg (static_cast<std::streamoff> (first + offset));
            input->read (buffer.data(), static_cast<std::streamsize> (buffer.size()));

            const auto count = input->gcount();

            // A file cut short while being served ends the connection
            // rather than sending fewer bytes than announced.
            return count > 0 && sink.write (buffer.data(), static_cast<size_t> (count)); });
}

bool peerHasClosed (int socket)
{
    // A zero timeout makes poll return at once, and with no event pending the result is false.
    // POLLRDHUP is a Linux flag that reports the peer shutting down its writing side.
    pollfd descriptor { socket, POLLRDHUP, 0 };
    return ::poll (&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}
} // namespace kvl::standin
