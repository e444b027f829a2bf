#include "update/UpdateDetail.h"

#include "platform/HttpStream.h"
#include "platform/UntrustedJson.h"

#include <optional>

namespace kvl::update
{
using detail::checkFailure;

namespace
{
    constexpr int readSize = 8192;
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
    request.connectTimeoutMs = 15000;
    request.allowLoopbackHttp = allowLoopback;

    const auto stream = std::make_shared<kvl::platform::HttpStream> (std::move (request));

    // A stalled server blocks connect() and read() for good; the watchdog
    // cancels them from its own thread once the caller asks to stop, which
    // then ends the check as a failed connection or transfer.
    std::optional<kvl::platform::StreamWatchdog> watchdog;

    if (cancelled != nullptr)
        watchdog.emplace (stream, std::move (cancelled));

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
