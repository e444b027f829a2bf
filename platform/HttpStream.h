#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kvl::platform
{
/** One HTTP request as the program sends it. */
struct HttpRequest
{
    /** The request command, sent as it is ("GET", "POST", "DELETE", ...). */
    juce::String method { "GET" };

    /** Absolute address. Only "https://" is accepted, and "http://" to
        127.0.0.1 or localhost when allowLoopbackHttp is set. */
    juce::String url;

    /** The extra header block exactly as it is sent: lines each ending in
        "\r\n". Nothing else is added apart from what HTTP itself needs
        (Host, Content-Length). */
    juce::String headers;

    /** The request body; absent for none. */
    std::optional<juce::MemoryBlock> body;

    /** Bounds the connection (TCP and TLS) and also the wait for the
        answer's status line and headers: a server that accepts the
        connection and never answers fails connect() like one that cannot be
        reached. */
    int connectTimeoutMs = 15000;

    /** The longest a read may wait for the next body byte. A body that
        delivers nothing for this long fails the read as an interrupted
        transfer; a slow body that keeps moving is never cut off. Each use
        picks its own value (see the callers for why). */
    int stallTimeoutMs = 60000;

    bool allowLoopbackHttp = false;
};

/** The host name of an absolute address; empty when the address is not
    well formed or names no host. */
juce::String urlHost (const juce::String& url);

/** The time an HTTP date (a Date header: "Sun, 06 Nov 1994 08:49:37 GMT"
    and the older forms HTTP allows) names, in Unix seconds; empty when the
    text is none. */
std::optional<juce::int64> httpDate (const juce::String& text);

/** One HTTP exchange over libcurl, read pull-style.

    Redirects are never followed (a 3xx arrives as such). TLS always
    verifies the peer and the host name; the trusted roots are the
    system's, or the file named by the environment variable SSL_CERT_FILE
    when it is set. cancel() may be called from any thread and unblocks a
    pending connect() or read() promptly.
*/
class HttpStream final : public juce::InputStream
{
public:
    explicit HttpStream (HttpRequest request);
    ~HttpStream() override;

    /** Sends the request and waits for the status line and the headers.
        False when no answer arrived: refused address, connection or TLS
        failure, no answer within the connection time-out, or cancellation. */
    bool connect();

    /** The answer's status code; 0 before connect() or without an answer. */
    int getStatusCode() const;

    /** A response header's value (name compared ignoring case); empty when absent. */
    juce::String getResponseHeader (const juce::String& name) const;

    /** Every response header, as name and value pairs. */
    juce::StringPairArray getResponseHeaders() const;

    /** True once the transfer failed or was cancelled. */
    bool hasError() const;

    /** True when the answer's headers (interim answers included) ran past
        256 fields or 64 KiB, status lines included: the exchange failed
        there, as an answer too large to take. */
    bool hadHeadersTooLarge() const;

    /** A short technical description of the failure, for tests and tools. */
    juce::String getErrorText() const;

    /** Aborts the exchange; safe from any thread, at any time. */
    void cancel();

    bool isCancelled() const;

    /** The announced body length (Content-Length), or -1 when unknown. */
    juce::int64 getTotalLength() override;

    /** True when the whole body has been read, or the transfer was
        cancelled, or it failed and what had arrived before has been read. */
    bool isExhausted() override;

    /** Reads up to maxBytes of the body, blocking until some arrive (at most
        the stall time-out). Returns the count read, 0 at the end of the
        body, or -1 after a cancellation, or after an error or a stall once
        the bytes that arrived before it have been read. */
    int read (void* destBuffer, int maxBytesToRead) override;

    juce::int64 getPosition() override;

    /** Only the current position can be "set": the stream does not seek. */
    bool setPosition (juce::int64 newPosition) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HttpStream)
};

/** A guard on one exchange: cancels the stream from a thread of its own,
    unless it is destroyed first, once a time limit has passed or once a
    stop predicate holds. Destroying it wakes and joins that thread, so it
    never outlives the exchange it guards. */
class StreamWatchdog final
{
public:
    /** Cancels the stream when limit has passed. */
    StreamWatchdog (std::shared_ptr<HttpStream> stream, std::chrono::milliseconds limit);

    /** Cancels the stream soon after stop returns true, with no time limit.
        stop is asked from the watchdog's thread every 50 ms, so it must be
        safe to call from there while the exchange runs. */
    StreamWatchdog (std::shared_ptr<HttpStream> stream, std::function<bool()> stop);

    /** Cancels the stream when limit has passed or soon after stop (which
        may be empty) returns true, whichever comes first. */
    StreamWatchdog (std::shared_ptr<HttpStream> stream, std::chrono::milliseconds limit, std::function<bool()> stop);

    ~StreamWatchdog();

private:
    using Clock = std::chrono::steady_clock;

    StreamWatchdog (std::shared_ptr<HttpStream> stream, Clock::time_point deadline, std::function<bool()> stop);

    std::mutex lock;
    std::condition_variable wake;
    bool finished = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (StreamWatchdog)
};
} // namespace kvl::platform
