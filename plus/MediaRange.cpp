/*
 * Performs one authorised ranged GET of the granted file and turns the outcome into a MediaChunk
 * whose failures carry a user message. readRange validates the request and sends the token, Range
 * and Accept headers. A StreamWatchdog bounds the wait. Error statuses are classified from a
 * capped JSON body. Before any body byte is taken, the answer must be a 206 whose Content-Range
 * and Content-Type match exactly.
 */
#include "plus/MediaRange.h"

#include "platform/Bilingual.h"
#include "platform/HttpStream.h"
#include "platform/UntrustedJson.h"
#include "plus/PlusText.h"

#include <chrono>

namespace kvl::plus
{
namespace
{
    constexpr int connectTimeoutMs = 10000;
    constexpr auto readTimeLimit = std::chrono::seconds (20);
    constexpr int largestErrorBody = 4096;
    constexpr int maxErrorDepth = 64;

    MediaChunk failure (juce::String error, bool expired = false)
    {
        MediaChunk chunk;
        chunk.error = std::move (error);
        chunk.expired = expired;
        return chunk;
    }

    MediaChunk connectionFailure (bool spanish)
    {
        // Every lost or failed connection gets the message friendlyError gives a default
        // ApiResponse.
        return failure (friendlyError (ApiResponse(), spanish));
    }

    MediaChunk incompatibleAnswer (bool spanish)
    {
        return failure (platform::bilingual (spanish,
                                             "El servidor devolvi\xc3\xb3 una respuesta de v\xc3\xad"
                                             "deo incompatible.",
                                             "The server returned an incompatible video response."));
    }

    /** The first response header whose name equals `name` ignoring case. */
    juce::String header (const juce::StringPairArray& headers, const juce::String& name)
    {
        // Empty text when no key matches, which then fails the exact comparisons in readRange.
        for (int i = 0; i < headers.size(); ++i)
            if (headers.getAllKeys()[i].equalsIgnoreCase (name))
                return headers.getAllValues()[i];

        return {};
    }

    juce::var errorBody (platform::HttpStream& stream)
    {
        juce::MemoryBlock body;
        char piece[largestErrorBody];

        // Each read asks only for what remains, so the body never exceeds 4096 bytes.
        while ((int) body.getSize() < largestErrorBody)
        {
            const auto got = stream.read (piece, largestErrorBody - (int) body.getSize());

            if (got <= 0)
                break;

            body.append (piece, (size_t) got);
        }

        juce::String text;

        // A body that is not UTF-8 gives a void var, and the error is reported without a code.
        if (! platform::textFromUtf8 (body.getData(), body.getSize(), text))
            return {};

        return platform::parseUntrustedJson (text, maxErrorDepth);
    }

    juce::String mediaUrl (juce::String baseUrl)
    {
        while (baseUrl.endsWithChar ('/'))
            baseUrl = baseUrl.dropLastCharacters (1);

        return baseUrl + "/club/plus/media";
    }

    juce::String requestHeaders (const Access& access, juce::int64 first, juce::int64 last)
    {
        // Inclusive range: first 0 and last 1048575 send bytes=0-1048575, one full 1 MiB piece.
        // Identity encoding keeps the body's byte count equal to the range.
        return "Authorization: KVLMedia " + access.token
               + "\r\nRange: bytes=" + juce::String (first) + "-" + juce::String (last)
               + "\r\nAccept: " + access.contentType
               + "\r\nCache-Control: no-store\r\nAccept-Encoding: identity\r\n";
    }
} // namespace

MediaChunk readRange (const juce::String& baseUrl, const Access& access, juce::int64 first, juce::int64 last, bool spanish, const StopTest& stop)
{
    // 0..1048575 is 1048576 bytes and passes; 0..1048576 fails the largestMediaRead check.
    if (! baseUrl.startsWith ("https://") || ! isMediaToken (access.token)
        || first < 0 || first > last || last >= access.size || last - first >= largestMediaRead)
        return failure ("Invalid media request");

    platform::HttpRequest request;
    request.method = "GET";
    request.url = mediaUrl (baseUrl);
    request.headers = requestHeaders (access, first, last);
    request.connectTimeoutMs = connectTimeoutMs;

    const auto stream = std::make_shared<platform::HttpStream> (std::move (request));
    const platform::StreamWatchdog watchdog (stream, readTimeLimit, stop);

    const auto answered = stream->connect();
    const auto status = stream->getStatusCode();

    // Checked before whether connect succeeded, so an error answer still yields the server's
    // message. Only a 401 with code media_access_expired marks the chunk expired.
    if (status >= 400)
    {
        ApiResponse response;
        response.status = status;
        response.json = errorBody (*stream);
        const auto expired = status == 401 && response.json.getProperty ("code", {}).toString() == "media_access_expired";
        return failure (friendlyError (response, spanish), expired);
    }

    // Oversized headers count as an incompatible server; any other failure counts as a lost
    // connection.
    if (! answered)
        return stream->hadHeadersTooLarge() ? incompatibleAnswer (spanish) : connectionFailure (spanish);

    // Anything but 206, a 200 with the whole file included, means the Range header was ignored.
    if (status != 206)
        return failure (platform::bilingual (spanish,
                                             "El servidor no permite avanzar por el v\xc3\xad"
                                             "deo. Comprueba HTTP Range en el hosting.",
                                             "The server does not support video seeking. Check HTTP Range on the hosting."));

    const auto headers = stream->getResponseHeaders();
    // For first 0, last 99 and size 5000, Content-Range must equal "bytes 0-99/5000" exactly.
    const auto expectedRange = "bytes " + juce::String (first) + "-" + juce::String (last) + "/" + juce::String (access.size);
    // Parameters after ";" are dropped before comparing with the granted type.
    const auto contentType = header (headers, "Content-Type").upToFirstOccurrenceOf (";", false, false).trim();

    if (header (headers, "Content-Range") != expectedRange || contentType != access.contentType)
        return incompatibleAnswer (spanish);

    MediaChunk chunk;
    // 0..99 gives 100 bytes; the loop reads exactly that many and nothing beyond.
    chunk.bytes.resize ((size_t) (last - first + 1));
    size_t filled = 0;

    while (filled < chunk.bytes.size())
    {
        const auto got = stream->read (chunk.bytes.data() + filled, (int) (chunk.bytes.size() - filled));

        // A short body, a read cut off by the watchdog included, discards what was filled.
        if (got <= 0)
            return connectionFailure (spanish);

        filled += (size_t) got;
    }

    // A stream error noticed after every byte arrived still fails the chunk.
    if (stream->hasError())
        return connectionFailure (spanish);

    return chunk;
}
} // namespace kvl::plus
