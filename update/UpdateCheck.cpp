#include "update/UpdateDetail.h"

#include "platform/HttpStream.h"
#include "platform/UntrustedJson.h"

#include <chrono>

namespace kvl::update
{
using detail::checkFailure;

namespace
{
    constexpr int readSize = 8192;
    constexpr int connectTimeoutMs = 15000;

    // The manifest is a few hundred bytes, at most 128 KiB. A channel that
    // sends none of it for as long as a connection may take is broken, and
    // one that trickles it is stopped by the whole check's time limit: the
    // check runs on the worker every job waits for, so it must end well
    // within a minute whatever the server does.
    constexpr int manifestStallTimeoutMs = 15000;
    constexpr auto checkTimeLimit = std::chrono::milliseconds (connectTimeoutMs + 30000);
} // namespace

CheckResult check (const juce::String& url,
                   const juce::String& currentVersion,
                   const juce::String& publicKeyHex,
                   bool allowLoopback,
                   std::function<bool()> cancelled)
{
    if (! detail::allowedUrl (url, allowLoopback))
        return checkFailure ("URL de actualización no autorizada.");

    kvl::platform::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = "Accept: application/json\r\nCache-Control: no-store\r\n";
    request.connectTimeoutMs = connectTimeoutMs;
    request.stallTimeoutMs = manifestStallTimeoutMs;
    request.allowLoopbackHttp = allowLoopback;

    const auto stream = std::make_shared<kvl::platform::HttpStream> (std::move (request));

    // Cancels the fetch from its own thread once the caller asks to stop or
    // the time limit has passed, which ends the check as a failed connection
    // or transfer even while the server stalls.
    const kvl::platform::StreamWatchdog watchdog (stream, checkTimeLimit, std::move (cancelled));

    if (! stream->connect())
        return checkFailure ("No se pudo conectar con el canal oficial de actualizaciones.");

    const auto status = stream->getStatusCode();

    if (status == 404)
        return checkFailure ("El canal oficial de actualizaciones aún no está publicado.");

    if (status != 200)
        return checkFailure ("No se pudo consultar el canal oficial de actualizaciones.");

    juce::MemoryBlock body;
    char piece[readSize];

    while (! stream->isExhausted())
    {
        const auto count = stream->read (piece, readSize);

        if (count <= 0)
            break;

        if (body.getSize() + static_cast<size_t> (count) > detail::maxManifestBytes)
            return checkFailure ("Manifiesto de actualización demasiado grande.");

        body.append (piece, static_cast<size_t> (count));
    }

    if (stream->hasError())
        return checkFailure ("Descarga del manifiesto interrumpida.");

    // A body that is not UTF-8 text is handed on as no document at all, so
    // it fails like any other unsigned envelope.
    juce::String text;
    platform::textFromUtf8 (body.getData(), body.getSize(), text);

    return parseSignedManifest (text, currentVersion, publicKeyHex, allowLoopback);
}
} // namespace kvl::update
