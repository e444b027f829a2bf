/*
 * Fetches a signed release's installer over HTTP into a .partial file beside its destination,
 * bounds and checks it against the signed size and digest, and only then moves it into place.
 * Every failure after the file is opened deletes the partial file, and a watchdog lets the
 * caller's cancel callback break a stalled connect or read.
 */
#include "update/UpdateDetail.h"

#include "platform/ChildPath.h"
#include "platform/HttpStream.h"
#include "platform/Locations.h"

#include <sodium.h>

#include <optional>

namespace kvl::update
{
using detail::failure;

namespace
{
    constexpr int readSize = 65536;
    constexpr size_t writeBufferSize = 32768;

    // Closes the partial file, then deletes it.
    juce::Result discard (std::unique_ptr<juce::FileOutputStream>& output, const juce::File& partial, const char* utf8Message)
    {
        output.reset();
        partial.deleteFile();
        return failure (utf8Message);
    }
} // namespace

// The installer's place in the per-user Updates folder, named by the manifest's filename.
juce::File installerFile (const Release& release)
{
    return platform::childPath (platform::userLibrary().getChildFile ("KVL Software Center/Updates"), release.filename);
}

juce::Result download (const Release& release,
                       const juce::File& file,
                       std::function<void (double)> progress,
                       std::function<bool()> cancelled,
                       bool allowLoopback,
                       std::chrono::milliseconds stallLimit)
{
    // The destination's name must equal the signed filename, so a release cannot be written over
    // another file; libsodium is needed later by verifyFile's comparison.
    if (sodium_init() < 0
        || ! detail::allowedUrl (release.url, allowLoopback)
        || release.filename.isEmpty()
        || file.getFileName() != release.filename)
        return failure ("Destino de actualización no autorizado.");

    kvl::platform::HttpRequest request;
    request.method = "GET";
    request.url = release.url;
    request.headers = "Accept: application/octet-stream\r\nCache-Control: no-store\r\n";
    request.connectTimeoutMs = 15000;
    request.stallTimeoutMs = static_cast<int> (stallLimit.count());
    request.allowLoopbackHttp = allowLoopback;

    const auto stream = std::make_shared<kvl::platform::HttpStream> (std::move (request));

    // A stalled server blocks connect() and read() for good; the watchdog
    // cancels them from its own thread once the caller asks to stop.
    std::optional<kvl::platform::StreamWatchdog> watchdog;

    // Without a cancel callback no watchdog runs, and only the connect and stall timeouts end a
    // stalled transfer.
    if (cancelled != nullptr)
        watchdog.emplace (stream, cancelled);

    if (! stream->connect() || stream->getStatusCode() != 200)
        return failure (stream->isCancelled() ? "Descarga cancelada." : "No se pudo descargar el instalador oficial.");

    const auto announced = stream->getTotalLength();

    // An unannounced length (0 or below) skips this check; the loop's signed-size bound still
    // applies.
    if (announced > 0 && announced != release.sizeBytes)
        return failure ("El tamaño servido no coincide con el manifiesto firmado.");

    const auto partial = platform::childPath (file.getParentDirectory(), release.filename + ".partial");
    // Leftovers from an earlier attempt are removed, since FileOutputStream appends to an existing
    // file.
    partial.deleteFile();

    if (! file.getParentDirectory().createDirectory())
        return failure ("No se pudo crear la carpeta de actualización.");

    auto output = std::make_unique<juce::FileOutputStream> (partial, writeBufferSize);

    if (! output->openedOk())
    {
        output.reset();
        return failure ("No se pudo guardar el instalador.");
    }

    std::vector<char> buffer (readSize);
    juce::int64 total = 0;

    while (! stream->isExhausted())
    {
        if (cancelled != nullptr && cancelled())
            return discard (output, partial, "Descarga cancelada.");

        const auto count = stream->read (buffer.data(), readSize);

        if (count <= 0)
            break;

        // The signed size bounds the transfer, whatever the server announced.
        total += count;

        if (total > release.sizeBytes)
            return discard (output, partial, "El instalador supera el tamaño firmado.");

        if (! output->write (buffer.data(), static_cast<size_t> (count)))
            return discard (output, partial, "Error al guardar el instalador.");

        if (progress != nullptr)
            progress (static_cast<double> (total) / static_cast<double> (release.sizeBytes));
    }

    // From here on nothing is cancelled behind this thread's back.
    watchdog.reset();

    // When the watchdog cancels the stream, the loop may end through a short read rather than the
    // cancelled() check, so the cancel is caught here.
    if (stream->isCancelled())
        return discard (output, partial, "Descarga cancelada.");

    output->flush();

    if (output->getStatus().failed())
        return discard (output, partial, "Error al guardar el instalador.");

    output.reset();

    // A short body with no error, such as a closed connection, ends here; by now total cannot be
    // above the signed size.
    if (stream->hasError() || total != release.sizeBytes)
    {
        partial.deleteFile();
        return failure ("Descarga incompleta.");
    }

    // Size alone does not prove content, so the bytes on disk are hashed and compared with the
    // signed SHA-256.
    if (auto verified = detail::verifyFile (release, partial); verified.failed())
    {
        partial.deleteFile();
        return verified;
    }

    // Only a verified installer replaces one that is already in place.
    if ((file.exists() && ! file.deleteFile()) || ! partial.moveFileTo (file))
    {
        partial.deleteFile();
        return failure ("No se pudo preparar el instalador verificado.");
    }

    if (progress != nullptr)
        progress (1.0);

    return juce::Result::ok();
}
} // namespace kvl::update
