#include "platform/HttpStream.h"

#include "platform/UntrustedJson.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kvl::platform
{
namespace
{
    // Body bytes held between the network and the reader. Above this the
    // transfer is paused until the reader catches up, so memory stays
    // bounded whatever the caller's own limits are.
    constexpr size_t pauseThreshold = 1024 * 1024;

    // Largest piece curl hands to the write callback; bigger pieces mean
    // fewer wake-ups on fast downloads.
    constexpr long receiveBufferBytes = 256 * 1024;

    // The longest a blocked connect() or read() sleeps between looks at
    // the transfer; cancel() wakes it at once, this only bounds a lost wake-up.
    constexpr int pollIntervalMs = 250;

    // How often a watchdog asks its stop predicate: the delay between a stop
    // request and the cancellation it causes.
    constexpr std::chrono::milliseconds stopPollInterval { 50 };

    // What an answer's headers may amount to, interim answers included.
    // Real answers carry a few dozen fields; the transfer library itself
    // accepts 300 KB of them, and a flood must fail as what it is rather
    // than cost its weight in time.
    constexpr int mostHeaderFields = 256;
    constexpr size_t mostHeaderBytes = 65536;

    void initialiseCurlOnce()
    {
        static std::once_flag once;
        std::call_once (once, []
                        { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    /** Header bytes as text: UTF-8 when they are valid UTF-8, otherwise
        one character per byte (the historical ISO-8859-1 of HTTP). */
    juce::String headerText (const char* data, size_t size)
    {
        juce::String text;

        if (textFromUtf8 (data, size, text))
            return text;

        text.preallocateBytes (size * 2);

        for (size_t i = 0; i < size; ++i)
            text += (juce::juce_wchar) (unsigned char) data[i];

        return text;
    }

    bool isLoopbackHost (const juce::String& host)
    {
        return host == "127.0.0.1" || host.equalsIgnoreCase ("localhost");
    }

    bool isTokenCharacter (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c)
               || juce::String ("!#$%&'*+-.^_`|~").containsChar (c);
    }

    bool isValidMethod (const juce::String& method)
    {
        if (method.isEmpty())
            return false;

        for (auto c : method)
            if (c > 127 || ! isTokenCharacter (c))
                return false;

        return true;
    }

    /** Scheme and host of an absolute address, parsed the way curl will
        parse it for the request itself. */
    struct UrlParts
    {
        juce::String scheme, host;
    };

    std::optional<UrlParts> parseUrl (const juce::String& url)
    {
        initialiseCurlOnce();

        std::unique_ptr<CURLU, decltype (&curl_url_cleanup)> handle (curl_url(), &curl_url_cleanup);

        if (handle == nullptr || curl_url_set (handle.get(), CURLUPART_URL, url.toRawUTF8(), 0) != CURLUE_OK)
            return std::nullopt;

        auto part = [&handle] (CURLUPart which) -> juce::String
        {
            char* raw = nullptr;

            if (curl_url_get (handle.get(), which, &raw, 0) != CURLUE_OK || raw == nullptr)
                return {};

            // curl decodes percent escapes, so the bytes may be anything.
            juce::String result;
            textFromUtf8 (raw, std::strlen (raw), result);
            curl_free (raw);
            return result;
        };

        // curl takes "https:///x" as naming the host "x"; an empty
        // authority names no host.
        if (url.fromFirstOccurrenceOf ("://", false, false).startsWithChar ('/'))
            return UrlParts { part (CURLUPART_SCHEME).toLowerCase(), {} };

        return UrlParts { part (CURLUPART_SCHEME).toLowerCase(), part (CURLUPART_HOST) };
    }
} // namespace

juce::String urlHost (const juce::String& url)
{
    if (auto parts = parseUrl (url))
        return parts->host;

    return {};
}

std::optional<juce::int64> httpDate (const juce::String& text)
{
    // curl_getdate answers -1 for what it cannot read, which is also the
    // last second of 1969: no server of ours dates its answers then.
    const auto seconds = text.isNotEmpty() ? curl_getdate (text.toRawUTF8(), nullptr) : -1;

    if (seconds == -1)
        return std::nullopt;

    return (juce::int64) seconds;
}

//==============================================================================
namespace
{
    /** An answer's headers in arrival order, a repeated name's values joined
        with ", " in its first entry. Names compare ignoring case. */
    struct HeaderList
    {
        std::vector<std::pair<juce::String, juce::String>> entries;

        juce::String* find (const juce::String& name)
        {
            for (auto& [key, value] : entries)
                if (key.equalsIgnoreCase (name))
                    return &value;

            return nullptr;
        }

        void add (const juce::String& name, const juce::String& value)
        {
            if (auto* existing = find (name))
                *existing << ", " << value;
            else
                entries.emplace_back (name, value);
        }
    };
} // namespace

struct HttpStream::Impl
{
    using Clock = std::chrono::steady_clock;

    explicit Impl (HttpRequest r) : request (std::move (r))
    {
        initialiseCurlOnce();
        multi = curl_multi_init();
        easy = curl_easy_init();
    }

    ~Impl()
    {
        if (added)
            curl_multi_remove_handle (multi, easy);

        curl_easy_cleanup (easy);
        curl_multi_cleanup (multi);
        curl_slist_free_all (headerList);
    }

    //==============================================================================
    bool connect()
    {
        if (started)
            return headersDone && ! failed.load();

        started = true;

        if (cancelled.load())
            return fail ("cancelled");

        if (! configure())
            return false;

        if (curl_multi_add_handle (multi, easy) != CURLM_OK)
            return fail ("could not start the transfer");

        added = true;

        // A transfer that fails after its headers still has an answer;
        // the failure shows when the body is read.
        driveUntil ([this]
                    { return headersDone; },
                    Clock::now() + std::chrono::milliseconds (std::max (1, request.connectTimeoutMs)),
                    "no answer within the connection time-out");

        if (cancelled.load())
            return fail ("cancelled");

        if (! headersDone)
            return fail ("no answer");

        curl_off_t length = -1;

        if (curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            totalLength = (juce::int64) length;

        return true;
    }

    int read (void* destination, int maxBytes)
    {
        if (! started && ! connect())
            return -1;

        for (;;)
        {
            if (cancelled.load() || ! headersDone)
                return -1;

            if (maxBytes <= 0)
                return 0;

            // What arrived before a transfer broke is still handed over, so
            // a download that continues later need not fetch it again.
            if (buffered() > 0)
                return takeBuffered (static_cast<char*> (destination), (size_t) maxBytes);

            if (failed.load())
                return -1;

            if (finished)
                return 0;

            resumeIfPaused();

            // The round that sees the transfer fail may also have brought
            // its last bytes: those are handed over first.
            if (buffered() == 0 && ! driveUntil ([this]
                                                 { return buffered() > 0; },
                                                 Clock::now() + std::chrono::milliseconds (std::max (1, request.stallTimeoutMs)),
                                                 "the body stalled")
                && buffered() == 0)
                return -1;
        }
    }

    bool isExhausted() const
    {
        return cancelled.load() || ((failed.load() || finished) && buffered() == 0);
    }

    void cancel()
    {
        cancelled.store (true);

        if (multi != nullptr)
            curl_multi_wakeup (multi);
    }

    //==============================================================================
    HttpRequest request;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] {};

    std::atomic<bool> cancelled { false };
    std::atomic<bool> failed { false };
    juce::String errorText;

    bool started = false, added = false, headersDone = false, finished = false, paused = false;
    std::atomic<bool> headersTooLarge { false };
    int blockStatus = 0, status = 0;
    int headerFields = 0;
    size_t headerBytes = 0;
    HeaderList blockHeaders, responseHeaders;
    juce::int64 totalLength = -1, position = 0;

    std::vector<char> body;
    size_t bodyStart = 0;

private:
    bool fail (const juce::String& why)
    {
        if (errorText.isEmpty())
            errorText = why;

        failed.store (true);
        return false;
    }

    size_t buffered() const { return body.size() - bodyStart; }

    int takeBuffered (char* destination, size_t maxBytes)
    {
        auto count = std::min (maxBytes, buffered());
        std::memcpy (destination, body.data() + bodyStart, count);
        bodyStart += count;
        position += (juce::int64) count;

        if (bodyStart == body.size())
        {
            body.clear();
            bodyStart = 0;
        }

        if (buffered() < pauseThreshold / 2)
            resumeIfPaused();

        return (int) count;
    }

    void resumeIfPaused()
    {
        if (! paused || finished)
            return;

        // Compact first: resuming may hand over data right away.
        body.erase (body.begin(), body.begin() + (std::ptrdiff_t) bodyStart);
        bodyStart = 0;
        paused = false;
        curl_easy_pause (easy, CURLPAUSE_CONT);
    }

    /** Runs the transfer until done() holds or it ends; false on failure,
        cancellation, or when the deadline passes first (which fails the
        transfer with the reason given). */
    template <typename Done>
    bool driveUntil (Done done, Clock::time_point deadline, const char* timeoutReason)
    {
        for (;;)
        {
            if (cancelled.load())
                return fail ("cancelled");

            int running = 0;
            auto code = curl_multi_perform (multi, &running);

            if (code != CURLM_OK)
                return fail (curl_multi_strerror (code));

            collectFinished();

            if (failed.load())
                return false;

            if (done() || finished)
                return true;

            const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - Clock::now()).count();

            if (left <= 0)
                return fail (timeoutReason);

            code = curl_multi_poll (multi, nullptr, 0, (int) std::min<long long> (left, pollIntervalMs), nullptr);

            if (code != CURLM_OK)
                return fail (curl_multi_strerror (code));
        }
    }

    void collectFinished()
    {
        int remaining = 0;

        while (auto* message = curl_multi_info_read (multi, &remaining))
        {
            if (message->msg != CURLMSG_DONE)
                continue;

            finished = true;
            auto result = message->data.result;

            if (result != CURLE_OK)
                fail (errorBuffer[0] != 0 ? headerText (errorBuffer, std::strlen (errorBuffer))
                                          : juce::String (curl_easy_strerror (result)));
        }
    }

    //==============================================================================
    bool configure()
    {
        if (easy == nullptr || multi == nullptr)
            return fail ("curl could not be initialised");

        auto parts = parseUrl (request.url);

        if (! parts.has_value() || parts->host.isEmpty())
            return fail ("malformed address");

        const bool plainLoopback = parts->scheme == "http" && request.allowLoopbackHttp && isLoopbackHost (parts->host);

        if (parts->scheme != "https" && ! plainLoopback)
            return fail ("address refused: only HTTPS is allowed");

        if (! isValidMethod (request.method))
            return fail ("invalid request method");

        if (! buildHeaderList())
            return fail ("invalid header block");

        auto set = [this] (CURLoption option, auto value)
        { return curl_easy_setopt (easy, option, value) == CURLE_OK; };

        bool ok = set (CURLOPT_URL, request.url.toRawUTF8())
                  && set (CURLOPT_PROTOCOLS_STR, plainLoopback ? "http" : "https")
                  && set (CURLOPT_FOLLOWLOCATION, 0L)
                  && set (CURLOPT_NOSIGNAL, 1L)
                  && set (CURLOPT_NOPROGRESS, 1L)
                  && set (CURLOPT_CONNECTTIMEOUT_MS, (long) std::max (1, request.connectTimeoutMs))
                  && set (CURLOPT_HTTP_VERSION, (long) CURL_HTTP_VERSION_1_1)
                  && set (CURLOPT_SSL_VERIFYPEER, 1L)
                  && set (CURLOPT_SSL_VERIFYHOST, 2L)
                  && set (CURLOPT_SSLVERSION, (long) CURL_SSLVERSION_TLSv1_2)
                  && set (CURLOPT_NOPROXY, "localhost,127.0.0.1,::1")
                  && set (CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
                  && set (CURLOPT_BUFFERSIZE, receiveBufferBytes)
                  && set (CURLOPT_ERRORBUFFER, errorBuffer)
                  && set (CURLOPT_HTTPHEADER, headerList)
                  && set (CURLOPT_HEADERFUNCTION, &Impl::onHeader)
                  && set (CURLOPT_HEADERDATA, this)
                  && set (CURLOPT_WRITEFUNCTION, &Impl::onBody)
                  && set (CURLOPT_WRITEDATA, this);

        // Removing a transfer whose host-name lookup still runs joins curl's
        // resolver thread, so a stalled lookup would keep cancel(), a watchdog
        // and even the connection time-out from ending the request. With a
        // quick exit that thread is left to finish on its own instead.
        ok = ok && set (CURLOPT_QUICK_EXIT, 1L);

        // libcurl does not read SSL_CERT_FILE by itself; when it is set it
        // names the only roots to trust.
        if (auto* caFile = std::getenv ("SSL_CERT_FILE"); caFile != nullptr && *caFile != 0)
            ok = ok && set (CURLOPT_CAINFO, caFile) && set (CURLOPT_CAPATH, static_cast<const char*> (nullptr));

        return (ok && configureMethod()) || fail ("request options refused");
    }

    bool configureMethod()
    {
        auto set = [this] (CURLoption option, auto value)
        { return curl_easy_setopt (easy, option, value) == CURLE_OK; };
        const auto& method = request.method;

        if (request.body.has_value())
        {
            static const char emptyBody[] = "";
            const auto* data = request.body->getSize() > 0 ? static_cast<const char*> (request.body->getData()) : emptyBody;

            return set (CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body->getSize())
                   && set (CURLOPT_POSTFIELDS, data)
                   && (method == "POST" || set (CURLOPT_CUSTOMREQUEST, method.toRawUTF8()));
        }

        if (method == "GET")
            return set (CURLOPT_HTTPGET, 1L);

        if (method == "HEAD")
            return set (CURLOPT_NOBODY, 1L);

        return set (CURLOPT_CUSTOMREQUEST, method.toRawUTF8());
    }

    /** The caller's header block, line by line, plus the removals of
        curl's own defaults (its catch-all Accept, "Expect: 100-continue" and the
        form content type of a body) that the caller did not replace. */
    bool buildHeaderList()
    {
        bool hasAccept = false, hasContentType = false;

        juce::StringArray lines;
        lines.addTokens (request.headers, "\n", {});

        for (auto line : lines)
        {
            if (line.endsWithChar ('\r'))
                line = line.dropLastCharacters (1);

            if (line.isEmpty())
                continue;

            // A lone carriage return would start a header of its own.
            if (line.containsChar ('\r') || ! line.containsChar (':'))
                return false;

            auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
            hasAccept = hasAccept || name.equalsIgnoreCase ("Accept");
            hasContentType = hasContentType || name.equalsIgnoreCase ("Content-Type");

            if (! append (line))
                return false;
        }

        return (hasAccept || append ("Accept:"))
               && append ("Expect:")
               && (hasContentType || ! request.body.has_value() || append ("Content-Type:"));
    }

    bool append (const juce::String& line)
    {
        auto* extended = curl_slist_append (headerList, line.toRawUTF8());

        if (extended == nullptr)
            return false;

        headerList = extended;
        return true;
    }

    //==============================================================================
    static size_t onHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Impl*> (user);
        auto bytes = size * count;
        auto line = headerText (data, bytes).trimEnd();
        const auto isField = ! line.startsWith ("HTTP/") && line.containsChar (':');

        self.headerBytes += bytes;
        self.headerFields += isField ? 1 : 0;

        if (self.headerFields > mostHeaderFields || self.headerBytes > mostHeaderBytes)
        {
            self.headersTooLarge.store (true);
            self.fail ("the answer's headers exceed " + juce::String (mostHeaderFields) + " fields or "
                       + juce::String ((juce::int64) mostHeaderBytes) + " bytes");
            return 0; // anything but `bytes` ends the transfer
        }

        if (isField)
        {
            self.blockHeaders.add (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                   line.fromFirstOccurrenceOf (":", false, false).trim());
        }
        else if (line.startsWith ("HTTP/"))
        {
            self.blockStatus = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
            self.blockHeaders = {};
        }
        else if (line.isEmpty() && self.blockStatus >= 200)
        {
            // An interim 1xx answer is followed by the real one.
            self.status = self.blockStatus;
            self.responseHeaders = self.blockHeaders;
            self.headersDone = true;
        }

        return bytes;
    }

    static size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Impl*> (user);
        auto bytes = size * count;

        if (self.cancelled.load())
            return CURL_WRITEFUNC_ERROR;

        if (self.buffered() >= pauseThreshold)
        {
            self.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }

        self.body.insert (self.body.end(), data, data + bytes);
        return bytes;
    }
};

//==============================================================================
HttpStream::HttpStream (HttpRequest request) : impl (std::make_unique<Impl> (std::move (request))) {}
HttpStream::~HttpStream() = default;

bool HttpStream::connect() { return impl->connect(); }
int HttpStream::getStatusCode() const { return impl->status; }

juce::String HttpStream::getResponseHeader (const juce::String& name) const
{
    auto* value = impl->responseHeaders.find (name);
    return value != nullptr ? *value : juce::String();
}

juce::StringPairArray HttpStream::getResponseHeaders() const
{
    juce::StringPairArray headers (true);

    for (const auto& [name, value] : impl->responseHeaders.entries)
        headers.set (name, value);

    return headers;
}

bool HttpStream::hasError() const { return impl->failed.load() || impl->cancelled.load(); }
bool HttpStream::hadHeadersTooLarge() const { return impl->headersTooLarge.load(); }

juce::String HttpStream::getErrorText() const
{
    if (impl->errorText.isEmpty() && impl->cancelled.load())
        return "cancelled";

    return impl->errorText;
}

void HttpStream::cancel() { impl->cancel(); }
bool HttpStream::isCancelled() const { return impl->cancelled.load(); }
juce::int64 HttpStream::getTotalLength() { return impl->totalLength; }
bool HttpStream::isExhausted() { return impl->isExhausted(); }
int HttpStream::read (void* destBuffer, int maxBytesToRead) { return impl->read (destBuffer, maxBytesToRead); }
juce::int64 HttpStream::getPosition() { return impl->position; }
bool HttpStream::setPosition (juce::int64 newPosition) { return newPosition == impl->position; }

//==============================================================================
// The deadline is taken before the thread starts, so a slow thread start
// does not lengthen the limit.
StreamWatchdog::StreamWatchdog (std::shared_ptr<HttpStream> stream, std::chrono::milliseconds limit)
    : StreamWatchdog (std::move (stream), Clock::now() + limit, {})
{
}

StreamWatchdog::StreamWatchdog (std::shared_ptr<HttpStream> stream, std::function<bool()> stop)
    : StreamWatchdog (std::move (stream), Clock::time_point::max(), std::move (stop))
{
}

StreamWatchdog::StreamWatchdog (std::shared_ptr<HttpStream> stream, std::chrono::milliseconds limit, std::function<bool()> stop)
    : StreamWatchdog (std::move (stream), Clock::now() + limit, std::move (stop))
{
}

StreamWatchdog::StreamWatchdog (std::shared_ptr<HttpStream> stream, Clock::time_point deadline, std::function<bool()> stop)
{
    thread = std::thread ([this, deadline, guarded = std::move (stream), stop = std::move (stop)]
                          {
                              std::unique_lock<std::mutex> hold (lock);

                              for (;;)
                              {
                                  const auto nextLook = stop != nullptr ? std::min (deadline, Clock::now() + stopPollInterval) : deadline;

                                  if (wake.wait_until (hold, nextLook, [this] { return finished; }))
                                      return;

                                  if (Clock::now() >= deadline || (stop != nullptr && stop()))
                                  {
                                      guarded->cancel();
                                      return;
                                  }
                              } });
}

StreamWatchdog::~StreamWatchdog()
{
    {
        std::lock_guard<std::mutex> hold (lock);
        finished = true;
    }

    wake.notify_all();
    thread.join();
}
} // namespace kvl::platform
