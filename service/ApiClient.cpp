/*
 * Talks to the service over HTTPS. request sends a JSON call with the session token as a bearer
 * header, reads the answer up to a size limit, parses it as untrusted JSON and turns failures into
 * user messages; download fetches a package into a partial file beside its target, asking again
 * from the start once when the server cannot continue it. Each exchange publishes its stream
 * through ActiveStreamGuard, so cancel from another thread can abort it. Sessions are kept in
 * store under a hash of the base URL, and a 401 answer clears the token.
 */
#include "service/ApiClient.h"

#include "catalog/Catalog.h"
#include "platform/JsonText.h"
#include "platform/UntrustedJson.h"
#include "service/OfflineLibrary.h"
#include "service/RequestLog.h"

#include <juce_cryptography/juce_cryptography.h>

#include <chrono>
#include <optional>
#include <vector>

namespace kvl
{
namespace
{
    constexpr int connectTimeoutMs = 15000;
    constexpr auto requestTimeLimit = std::chrono::seconds (20);

    // The watchdog already ends a JSON request after 20 s, whatever its
    // body does; the same stall limit lets a slow answer run as long as the
    // watchdog allows and no longer.
    constexpr auto requestStallLimit = std::chrono::milliseconds (requestTimeLimit);
    // Answers are read through a stack buffer of this size.
    constexpr int answerPieceBytes = 8192;
    constexpr size_t maxDownloadErrorBytes = 32768;
    constexpr int downloadErrorPieceBytes = 4096;
    constexpr int jsonDecimalPlaces = 15;

    const juce::String jsonHeaders = "Accept: application/json\r\n"
                                     "Content-Type: application/json\r\n"
                                     "Cache-Control: no-store\r\n";
    const juce::String packageHeaders = "Accept: application/octet-stream\r\n"
                                        "Cache-Control: no-store\r\n";

    namespace text
    {
        // Messages shown to the user; each literal is read as UTF-8.
        const juce::String cancelled = juce::CharPointer_UTF8 ("Operacion cancelada.");
        const juce::String badAddress = juce::CharPointer_UTF8 ("La API requiere HTTPS y una ruta valida.");
        const juce::String noConnection = juce::CharPointer_UTF8 ("No se pudo conectar con TAVRIN. Comprueba la conexion y el backend.");
        const juce::String tooLarge = juce::CharPointer_UTF8 ("Respuesta demasiado grande.");
        const juce::String interrupted = juce::CharPointer_UTF8 ("La solicitud se interrumpio o agoto su tiempo.");
        const juce::String notJson = juce::CharPointer_UTF8 ("La API no ha devuelto JSON valido. El backend puede no estar instalado.");
        const juce::String invalidSession = juce::CharPointer_UTF8 ("El servidor no ha emitido una sesion valida.");
        const juce::String downloadCancelled = juce::CharPointer_UTF8 ("Descarga cancelada.");
        const juce::String badDownloadAddress = juce::CharPointer_UTF8 ("La descarga requiere una URL HTTPS v\xc3\xa1lida.");
        const juce::String noDownloadConnection = juce::CharPointer_UTF8 ("No se pudo conectar con el servidor de descargas.");
        const juce::String noDownloadFolder = juce::CharPointer_UTF8 ("No se pudo crear la carpeta de descarga.");
        const juce::String pageInsteadOfPackage = juce::CharPointer_UTF8 ("El servidor ha devuelto una pagina en lugar del instalador. Actualiza la biblioteca y reintenta.");
        const juce::String redirected = juce::CharPointer_UTF8 ("El ticket redirige a otra URL. Solicita un ticket HTTPS directo al servidor.");

        juce::String serverError (int status) { return "Error del servidor (" + juce::String (status) + ")."; }
        juce::String incompletePackage (int status) { return "El servidor no ha devuelto el instalador completo (HTTP " + juce::String (status) + ")."; }
        juce::String downloadError (int status) { return "Error al descargar el instalador (HTTP " + juce::String (status) + ")."; }
    } // namespace text

    // A session token is exactly 64 lower-case hexadecimal characters; upper case fails.
    bool isSessionToken (const juce::String& candidate)
    {
        return candidate.length() == 64 && candidate.containsOnly ("0123456789abcdef");
    }

    // Whole seconds since the Unix epoch, the unit expires_at is compared in.
    juce::int64 nowInSeconds()
    {
        return juce::Time::currentTimeMillis() / 1000;
    }

    juce::String compactJson (const juce::var& value)
    {
        return platform::jsonText (value, jsonDecimalPlaces);
    }

    juce::MemoryBlock utf8Bytes (const juce::String& s)
    {
        return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
    }

    // Answers are shallow; anything deeper is refused before the parser sees it.
    constexpr int maxAnswerDepth = 64;

    // The longest the program takes a session's own expiry on trust: a
    // session that claims to last longer (years, or forever) is believed
    // for this long from its sign-in, and confirmed with the service at
    // every start after that.
    constexpr juce::int64 longestBelievedSessionSeconds = 400LL * 24 * 60 * 60;
    // Member added to a stored session to record when the program's trust in it ends.
    const juce::Identifier believedUntilMember ("kvl_believed_until");

    /** The sign-in answer as it is stored: as it came, plus the end of the
        program's trust when the session claims to last longer than that. */
    juce::var storedSession (const juce::var& answer, juce::int64 expiresAt)
    {
        // Example: a session expiring 500 days from now is stored with believed-until 400 days
        // from now; one expiring in 30 days is stored unchanged.
        const auto believedUntil = nowInSeconds() + longestBelievedSessionSeconds;

        if (expiresAt <= believedUntil)
            return answer;

        // The answer object is cloned so the caller's var gets no added member; acceptSession has
        // already checked that it is an object.
        juce::var copy (answer.getDynamicObject()->clone().get());
        copy.getDynamicObject()->setProperty (believedUntilMember, believedUntil);
        return copy;
    }

    /** Whether a stored session that has not expired may be used without
        asking the service: its trust, capped by its expiry, has not run out
        and does not reach further than a fresh sign-in's would. */
    bool isBelieved (const juce::var& session, juce::int64 expiresAt)
    {
        const auto now = nowInSeconds();
        // A missing or unreadable believed-until falls back to expiresAt. The upper bound refuses
        // a value more than 400 days ahead, as after the clock was set back, so such a session is
        // confirmed with the service.
        const auto believedUntil = std::min (expiresAt, platform::int64FromJson (session.getProperty (believedUntilMember, {})).value_or (expiresAt));
        return now < believedUntil && believedUntil <= now + longestBelievedSessionSeconds;
    }

    /** The parsed body; void when it is empty, not UTF-8 or not JSON. */
    juce::var parseJson (const void* bytes, size_t size)
    {
        juce::String body;

        // Bytes that are not UTF-8 give a void var, which callers treat as not JSON.
        if (! platform::textFromUtf8 (bytes, size, body))
            return {};

        return platform::parseUntrustedJson (body, maxAnswerDepth);
    }

    juce::String withQuery (juce::String address, const juce::var& parameters)
    {
        // Only an object adds parameters; each name and value is escaped, and the first is joined
        // with ? unless the address already holds one, the rest with &.
        if (auto* properties = parameters.getDynamicObject())
        {
            for (const auto& property : properties->getProperties())
            {
                address << (address.containsChar ('?') ? "&" : "?")
                        << juce::URL::addEscapeChars (property.name.toString(), true)
                        << "="
                        << juce::URL::addEscapeChars (property.value.toString(), true);
            }
        }

        return address;
    }

    // The stream is shared so the guard, a watchdog and cancel can each reach it while request or
    // download reads it.
    std::shared_ptr<platform::HttpStream> openStream (juce::String method,
                                                      juce::String url,
                                                      juce::String headers,
                                                      std::optional<juce::MemoryBlock> body,
                                                      std::chrono::milliseconds stallLimit)
    {
        platform::HttpRequest httpRequest;
        httpRequest.method = std::move (method);
        httpRequest.url = std::move (url);
        httpRequest.headers = std::move (headers);
        httpRequest.body = std::move (body);
        httpRequest.connectTimeoutMs = connectTimeoutMs;
        httpRequest.stallTimeoutMs = (int) stallLimit.count();
        return std::make_shared<platform::HttpStream> (std::move (httpRequest));
    }
} // namespace

size_t ApiClient::largestAnswerBytes (const juce::String& method, const juce::String& path)
{
    // Only the catalogue GET gets the larger limit; every other answer, a POST to the same path
    // included, gets largestServiceAnswerBytes.
    return method == "GET" && path == "/club/plus/videos" ? largestCatalogueAnswerBytes : largestServiceAnswerBytes;
}

juce::var object (std::initializer_list<std::pair<juce::String, juce::var>> pairs)
{
    // The var owns the object from here; a name given twice keeps its last value.
    auto* properties = new juce::DynamicObject();
    juce::var result (properties);

    for (const auto& [name, value] : pairs)
        properties->setProperty (name, value);

    return result;
}

//==============================================================================
/** Publishes a stream as the client's active one for the length of an
    exchange and, for JSON requests, bounds the exchange with a watchdog.
    Whatever way the exchange ends, the watchdog is stopped and joined
    before the stream is unpublished. */
class ApiClient::ActiveStreamGuard
{
public:
    /** Without a watchdog for a download; with one, bounded by the request
        time limit and ended sooner when `stop` (which may be empty) holds. */
    ActiveStreamGuard (ApiClient& c, std::shared_ptr<platform::HttpStream> stream, std::optional<std::function<bool()>> watchdogStop)
        : client (c)
    {
        {
            // Published under streamLock, so cancel sees either no stream or this one.
            std::lock_guard<std::mutex> hold (client.streamLock);
            client.activeStream = stream;
        }

        if (watchdogStop.has_value())
            watchdog.emplace (std::move (stream), requestTimeLimit, std::move (*watchdogStop));
    }

    ~ActiveStreamGuard()
    {
        watchdog.reset();
        std::lock_guard<std::mutex> hold (client.streamLock);
        client.activeStream.reset();
    }

private:
    ApiClient& client;
    std::optional<platform::StreamWatchdog> watchdog;

    JUCE_DECLARE_NON_COPYABLE (ActiveStreamGuard)
};

//==============================================================================
ApiClient::ApiClient (juce::String url) : baseUrl (std::move (url))
{
    // Trailing slashes are dropped so baseUrl + path never doubles one: "…/api//" becomes "…/api".
    while (baseUrl.endsWithChar ('/'))
        baseUrl = baseUrl.dropLastCharacters (1);

    // The store's account is the SHA-256 hex of the base URL, so each service address keeps its
    // own stored session.
    store.account = juce::SHA256 (baseUrl.toUTF8()).toHexString();
}

ApiClient::~ApiClient() = default;

juce::Result ApiClient::restoreSession (SessionPolicy policy)
{
    // With KeepStored the token in memory is dropped before the read, so a failed read leaves
    // none; with ManageStored it stays until the stored session is judged.
    if (policy == SessionPolicy::KeepStored)
        token.clear();

    juce::String stored;

    if (auto readResult = store.read (stored); readResult.failed())
        return readResult;

    auto session = platform::parseUntrustedJson (stored, maxAnswerDepth);
    // A missing or unreadable expires_at counts as 0, which is always in the past.
    const auto expiresAt = platform::int64FromJson (session.getProperty ("expires_at", 0)).value_or (0);

    if (nowInSeconds() < expiresAt)
    {
        auto candidate = session.getProperty ("token", {}).toString();

        if (isSessionToken (candidate))
        {
            token = candidate;
            account = sessionAccountOf (session);

            // Beyond its trust the session goes on only if the service still
            // knows it: a 401 ends it like any other.
            if (! isBelieved (session, expiresAt))
                request ("GET", "/library", object ({ { "platform", packagePlatform() } }), policy);

            return juce::Result::ok();
        }
    }
    else if (stored.isEmpty())
    {
        return juce::Result::ok();
    }

    // Reached for an expired or unparsable stored session, or an unexpired one whose token has the
    // wrong form; only ManageStored erases it.
    token.clear();
    return policy == SessionPolicy::ManageStored ? store.erase() : juce::Result::ok();
}

juce::Result ApiClient::acceptSession (const juce::var& json)
{
    auto candidate = json.getProperty ("token", {}).toString();
    const auto expiresAt = platform::int64FromJson (json.getProperty ("expires_at", 0)).value_or (0);

    // An expiry at or before now refuses the session, as does a token of the wrong form or an
    // answer that is not an object.
    if (json.getDynamicObject() == nullptr || ! isSessionToken (candidate) || expiresAt <= nowInSeconds())
    {
        const auto refused = juce::Result::fail (text::invalidSession);
        logSessionOutcome (refused);
        return refused;
    }

    // Saved before it is adopted: if saving fails the previous token and account stay and the
    // failure is returned.
    auto saved = store.save (compactJson (storedSession (json, expiresAt)));

    if (saved.wasOk())
    {
        token = candidate;
        account = sessionAccountOf (json);
    }

    logSessionOutcome (saved);
    return saved;
}

void ApiClient::revokeRefusedSession (const juce::var& answer)
{
    const auto candidate = answer.getProperty ("token", {}).toString();
    // The refused session's own token authorises the logout; a token of the wrong form leaves
    // token empty, so the logout goes out with no Authorization header. KeepStored keeps a 401
    // from erasing the stored session.
    token = isSessionToken (candidate) ? candidate : juce::String();
    request ("POST", "/auth/logout", juce::var(), SessionPolicy::KeepStored);
    token.clear();
}

juce::Result ApiClient::forgetSession()
{
    token.clear();
    return store.erase();
}

void ApiClient::cancel()
{
    // The flag is set before the stream is looked up, while request publishes its stream before
    // checking the flag, so either cancel finds the stream or request sees the flag.
    cancelled.store (true);

    std::shared_ptr<platform::HttpStream> stream;

    {
        std::lock_guard<std::mutex> hold (streamLock);
        stream = activeStream;
    }

    if (stream != nullptr)
        stream->cancel();
}

//==============================================================================
ApiResponse ApiClient::request (const juce::String& method,
                                const juce::String& path,
                                const juce::var& body,
                                SessionPolicy policy,
                                const std::function<bool()>& stop)
{
    ApiResponse response;
    const RequestLog logged (method, baseUrl + path, path, body, response.status);

    if (cancelled.load())
    {
        response.error = text::cancelled;
        return response;
    }

    // Refuses before connecting any base URL that is not HTTPS and any path that is not absolute
    // or contains "..".
    if (! baseUrl.startsWith ("https://") || ! path.startsWith ("/") || path.contains (".."))
    {
        response.error = text::badAddress;
        return response;
    }

    auto address = baseUrl + path;
    std::optional<juce::MemoryBlock> requestBody;

    // A GET sends its body as query parameters; other methods send it as compact JSON, or an empty
    // body when it is void.
    if (method == "GET")
        address = withQuery (address, body);
    else
        requestBody = body.isVoid() ? juce::MemoryBlock() : utf8Bytes (compactJson (body));

    auto headers = jsonHeaders;

    if (token.isNotEmpty())
        headers << "Authorization: Bearer " << token << "\r\n";

    auto stream = openStream (method, address, headers, std::move (requestBody), requestStallLimit);
    // Passing stop, even an empty function, always fills the optional, so every JSON call runs
    // under the watchdog's time limit.
    ActiveStreamGuard guard (*this, stream, stop);

    // A cancel between the first check and publishing the stream found no stream to cancel; this
    // catches it.
    if (cancelled.load())
        stream->cancel();

    if (! stream->connect())
    {
        // Headers too large are told apart from an ordinary connection failure.
        response.error = stream->hadHeadersTooLarge() ? text::tooLarge : text::noConnection;
        return response;
    }

    response.status = stream->getStatusCode();
    response.date = platform::httpDate (stream->getResponseHeader ("Date"));

    // A 401 ends the session whatever else is wrong with the answer.
    const juce::ScopeGuard endSessionOn401 { [this, &response, policy]
                                             {
                                                 if (response.status != 401)
                                                     return;

                                                 token.clear();

                                                 // Only ManageStored erases the stored session;
                                                 // KeepStored clears just the token in memory.
                                                 if (policy == SessionPolicy::ManageStored)
                                                     store.erase();
                                             } };

    const auto limit = largestAnswerBytes (method, path);
    std::vector<char> answer;
    char piece[answerPieceBytes];

    while (! stream->isExhausted())
    {
        auto count = stream->read (piece, answerPieceBytes);

        // Zero or a negative count ends the loop; whether that was an error is judged below.
        if (count <= 0)
            break;

        // Checked before appending: an answer of exactly the limit passes, but with limit 100 and
        // 96 bytes held, a 5-byte piece fails.
        if (answer.size() + (size_t) count > limit)
        {
            response.error = text::tooLarge;
            return response;
        }

        answer.insert (answer.end(), piece, piece + count);
    }

    // A cancel that cut reading short is reported as interrupted rather than parsed as a truncated
    // answer.
    if (stream->hasError() || cancelled.load())
    {
        response.error = text::interrupted;
        return response;
    }

    response.json = parseJson (answer.data(), answer.size());

    // Only a JSON object is accepted; an array, a scalar or a failed parse all give notJson,
    // whatever the status.
    if (response.json.getDynamicObject() == nullptr)
    {
        response.error = text::notJson;
        return response;
    }

    // A failing status shows the service's own message when it sends a non-empty one, else a
    // generic text carrying the status.
    if (response.status < 200 || response.status > 299)
    {
        auto message = response.json.getProperty ("message", {}).toString();
        response.error = message.isNotEmpty() ? message : text::serverError (response.status);
    }
    else if (path == "/library" || path == "/versions")
    {
        // These two answers are also checked against the catalogue's rules; on failure json stays
        // filled beside the error.
        if (auto valid = validateCatalogResponse (response.json); valid.failed())
            response.error = valid.getErrorMessage();
    }

    return response;
}

//==============================================================================
juce::Result ApiClient::download (const juce::String& url,
                                  const juce::File& file,
                                  std::function<void (double)> progress)
{
    PackageDownloadRequest request;
    request.url = url;
    request.target = file;

    // Turns each snapshot into a fraction for the plain progress callback; without a callback
    // nothing is reported.
    const TransferReport report = [&progress] (const TransferSnapshot& snapshot)
    {
        if (progress)
            progress (progressFraction (snapshot));
    };

    // No control is given, so this form stops only through cancel.
    return download (request, nullptr, report).result();
}

DownloadOutcome ApiClient::download (const PackageDownloadRequest& request,
                                     const DownloadControl* control,
                                     const TransferReport& report)
{
    if (cancelled.load())
        return DownloadOutcome::failure (DownloadEnd::stopped, text::downloadCancelled);

    // Refuses any URL that is not HTTPS, compared without case, or that has no host.
    if (! request.url.startsWithIgnoreCase ("https://") || platform::urlHost (request.url).isEmpty())
        return DownloadOutcome::failure (DownloadEnd::failed, text::badDownloadAddress);

    PartialDownload partial (request.target.getParentDirectory(), request.nameOfPartial(), request.identity);

    // A partial another download holds gets its own message; any other failure to claim reports
    // the folder as not creatable.
    if (partial.claim() == PartialDownload::Claim::inUse)
        return DownloadOutcome::failure (DownloadEnd::failed, partialInUseText (request.spanish));

    if (partial.claim() != PartialDownload::Claim::claimed)
        return DownloadOutcome::failure (DownloadEnd::failed, text::noDownloadFolder);

    // A partial the server cannot continue is deleted and everything asked
    // for again, once: the second request asks for no range, so its answer
    // can never ask for another round.
    for (;;)
    {
        // The partial's state before this attempt drives both the range asked for and how the
        // answer is judged.
        const auto asked = partial.state();

        if (control != nullptr && control->stopRequested())
            return stoppedDownload (control->requested(), partial, request.spanish);

        int loggedStatus = 0;
        const RequestLog logged ("GET", request.url, {}, {}, loggedStatus);
        auto stream = openStream ("GET", request.url, packageHeaders + resumeHeaders (asked), std::nullopt, downloadStallLimit);
        // Downloads get no watchdog; only the stall limit bounds a slow transfer.
        ActiveStreamGuard guard (*this, stream, std::nullopt);
        std::optional<DownloadControl::StopAction> stopEndsTheStream;

        // Ties the control's stop to cancelling this attempt's stream.
        if (control != nullptr)
            stopEndsTheStream.emplace (*control, [stream]
                                       { stream->cancel(); });

        if (cancelled.load())
            stream->cancel();

        const auto connected = stream->connect();

        // Stop and cancel are checked before the connect result, since either may have cancelled
        // the stream and made connect fail; they are then reported as stops, not as connection
        // errors.
        if (control != nullptr && control->stopRequested())
            return stoppedDownload (control->requested(), partial, request.spanish);

        if (cancelled.load())
            return DownloadOutcome::failure (DownloadEnd::stopped, text::downloadCancelled);

        // An answer whose headers pass every bound is a server to stop
        // asking, not a connection worth another attempt.
        if (! connected && stream->hadHeadersTooLarge())
            return DownloadOutcome::failure (DownloadEnd::failed, text::tooLarge);

        if (! connected)
            return DownloadOutcome::failure (DownloadEnd::retryable, text::noDownloadConnection);

        const auto status = loggedStatus = stream->getStatusCode();
        const auto verdict = judgeAnswer (asked, status, stream->getResponseHeader ("Content-Range"));

        if (verdict == ResumeVerdict::discardAndAskAgain)
        {
            partial.discard();
            continue;
        }

        if (verdict == ResumeVerdict::notAPackageAnswer)
            return refusedPackageAnswer (*stream);

        auto contentType = stream->getResponseHeader ("Content-Type").toLowerCase();

        // Any text type, or one naming json or xml such as application/problem+json, is taken as
        // an error page rather than a package.
        if (contentType.contains ("text/") || contentType.contains ("json") || contentType.contains ("xml"))
            return DownloadOutcome::failure (DownloadEnd::failed, text::pageInsteadOfPackage);

        // A continued partial takes its expected size from the state it asked with; any other
        // answer from the stream's total length.
        PackageBody body { *stream,
                           verdict,
                           verdict == ResumeVerdict::continuePartial ? asked.size : stream->getTotalLength(),
                           validatorOf (stream->getResponseHeader ("ETag"), stream->getResponseHeader ("Last-Modified")),
                           [this]
                           { return cancelled.load(); } };

        return savePackageDownload (body, partial, request, control, report);
    }
}

DownloadOutcome ApiClient::refusedPackageAnswer (platform::HttpStream& stream)
{
    // Reached when judgeAnswer refuses the answer as a package: a 2xx is taken as incomplete and a
    // 3xx as a redirect, neither worth another attempt.
    const auto status = stream.getStatusCode();

    if (status >= 200 && status <= 299)
        return DownloadOutcome::failure (DownloadEnd::failed, text::incompletePackage (status));

    if (status >= 300 && status <= 399)
        return DownloadOutcome::failure (DownloadEnd::failed, text::redirected);

    juce::MemoryBlock answer;
    char piece[downloadErrorPieceBytes];

    // At most about 32 KiB of an error body is read: the loop stops once 32768 bytes are held, so
    // a last 4096-byte piece can bring it to 36863.
    while (answer.getSize() < maxDownloadErrorBytes)
    {
        auto count = stream.read (piece, downloadErrorPieceBytes);

        if (count <= 0)
            break;

        answer.append (piece, (size_t) count);
    }

    // A server that is busy or briefly failing may answer the next attempt.
    const auto passing = status == 408 || status == 429 || status >= 500;
    // A body that is not JSON, or has no message, gives the generic text with the status.
    auto message = parseJson (answer.getData(), answer.getSize()).getProperty ("message", {}).toString();
    return DownloadOutcome::failure (passing ? DownloadEnd::retryable : DownloadEnd::failed,
                                     message.isNotEmpty() ? message : text::downloadError (status));
}
} // namespace kvl
