/*
 * Tests HttpStream against two local servers from the support file. RawServer sends one fixed byte
 * answer and records the raw request; TestServer is an httplib server with routes, a gate and a
 * request log. Each test builds an HttpRequest with get, calls connect, then checks the status,
 * the headers, the error flags and the body drained through read by readAll. The fixture points
 * SSL_CERT_FILE at the test authority, so https servers using the testPki certificate are trusted
 * unless a case overrides the variable. Timed cases measure with millisecondsTaken and compare
 * against promptMs to tell a prompt return from a hang.
 */
#include "platform/HttpStream.h"
#include "tests/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace std::chrono_literals;
using kvl::platform::HttpRequest;
using kvl::platform::HttpStream;
using kvl::test::RawServer;
using kvl::test::TestServer;

namespace
{
// Generous bounds: they tell "returns promptly" from "hangs for the
// watchdog or the connection timeout" on a loaded machine.
constexpr double promptMs = 2000.0;

// Every test in this file runs with SSL_CERT_FILE set to the test authority's certificate file;
// the member is built before the test body runs.
class HttpStreamTest : public ::testing::Test
{
protected:
    kvl::test::ScopedEnvironment trust { "SSL_CERT_FILE", kvl::test::testPki().caFile.getFullPathName().toRawUTF8() };
};

HttpRequest get (const juce::String& url, bool allowLoopbackHttp = false)
{
    HttpRequest request;
    request.url = url;
    request.allowLoopbackHttp = allowLoopbackHttp;
    return request;
}

/** Everything left in the stream, or nothing when a read failed. */
std::optional<std::string> readAll (HttpStream& stream, int pieceBytes = 7777)
{
    std::string body;
    std::vector<char> piece ((size_t) pieceBytes);

    for (;;)
    {
        auto count = stream.read (piece.data(), pieceBytes);

        if (count < 0)
            return std::nullopt;

        if (count == 0)
            return body;

        body.append (piece.data(), (size_t) count);
    }
}

// The generator is seeded with the constant 42, so equal counts give equal bytes and a failing
// case repeats exactly. Masking with 0xff keeps each value within one byte, and the result
// includes zero bytes, which a C-string path would cut short.
std::string randomBytes (size_t count)
{
    std::mt19937 generator (42);
    std::string bytes (count, '\0');

    for (auto& b : bytes)
        b = (char) (generator() & 0xff);

    return bytes;
}

/** The request line, the header lines as a set, and the body of a raw request. */
struct ParsedRequest
{
    std::string requestLine;
    std::set<std::string> headers;
    std::string body;
};

// Splits at the first blank line: the head comes before it and the body after its four bytes.
// Without a blank line, the whole text is the head and the body is empty. addTokens treats "\r\n"
// as a set of separator characters, so each CRLF also produces an empty token, which
// removeEmptyStrings drops. Header lines go into a set, so their order is not checked and
// duplicate lines collapse into one.
ParsedRequest parse (const std::string& raw)
{
    ParsedRequest parsed;
    auto headEnd = raw.find ("\r\n\r\n");
    auto head = raw.substr (0, headEnd);
    parsed.body = headEnd == std::string::npos ? std::string() : raw.substr (headEnd + 4);

    juce::StringArray lines;
    lines.addTokens (juce::String (head), "\r\n", {});
    lines.removeEmptyStrings();

    for (int i = 0; i < lines.size(); ++i)
        if (i == 0)
            parsed.requestLine = lines[i].toStdString();
        else
            parsed.headers.insert (lines[i].toStdString());

    return parsed;
}
} // namespace

//==============================================================================
TEST_F (HttpStreamTest, SendsExactlyTheMethodHeadersAndBodyGiven)
{
    // extraHeaders holds every expected header line except Host, which the loop adds because Host
    // carries the server's port.
    struct Case
    {
        const char* method;
        const char* headers;
        std::optional<std::string> body;
        std::string requestLine;
        std::set<std::string> extraHeaders;
    };

    // Content-Length is expected only when a body is set, even an empty one (the POST with
    // std::string() expects "Content-Length: 0"); a nullopt body expects no length header. The
    // sent set must equal the expected set exactly, so any header the stream added on its own
    // would fail the case.
    const Case cases[] = {
        { "GET", "Accept: application/json\r\nX-Trace: 1\r\n", std::nullopt, "GET /p?q=1 HTTP/1.1", { "Accept: application/json", "X-Trace: 1" } },
        { "POST", "Content-Type: application/json\r\n", std::string ("{\"a\":1}"), "POST /p?q=1 HTTP/1.1", { "Content-Type: application/json", "Content-Length: 7" } },
        // Without a given content type none is sent, not curl's form type.
        { "PUT", "", std::string ("abc"), "PUT /p?q=1 HTTP/1.1", { "Content-Length: 3" } },
        { "POST", "", std::string(), "POST /p?q=1 HTTP/1.1", { "Content-Length: 0" } },
        { "DELETE", "", std::nullopt, "DELETE /p?q=1 HTTP/1.1", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.method);
        RawServer server ({ "HTTP/1.1 204 No Content\r\n\r\n" });

        auto request = get (server.url ("http", "/p?q=1"), true);
        request.method = c.method;
        request.headers = c.headers;

        // A nullopt body leaves request.body untouched, unlike an empty string, which sets an
        // empty block.
        if (c.body.has_value())
            request.body = juce::MemoryBlock (c.body->data(), c.body->size());

        HttpStream stream (request);
        ASSERT_TRUE (stream.connect()) << stream.getErrorText();
        EXPECT_EQ (stream.getStatusCode(), 204);

        // Waits for the server to record the request; it records only after reading the head and
        // as many body bytes as Content-Length announces.
        auto sent = parse (server.firstRequest());
        auto expectedHeaders = c.extraHeaders;
        expectedHeaders.insert ("Host: 127.0.0.1:" + std::to_string (server.port()));

        EXPECT_EQ (sent.requestLine, c.requestLine);
        EXPECT_EQ (sent.headers, expectedHeaders);
        EXPECT_EQ (sent.body, c.body.value_or (""));
    }
}

TEST_F (HttpStreamTest, ReportsStatusEveryHeaderAndTheAnnouncedLength)
{
    // X-Twice comes twice and the names mix cases. Four header lines carry three distinct names
    // (A-First, X-Twice, Content-Length), which getResponseHeaders counts as 3.
    RawServer server ({ "HTTP/1.1 203 Fine\r\nA-First: one\r\nX-Twice: a\r\nX-Twice: b\r\nContent-Length: 5\r\n\r\nhello" });

    HttpStream stream (get (server.url ("http"), true));
    ASSERT_TRUE (stream.connect());

    EXPECT_EQ (stream.getStatusCode(), 203);
    // Lookup ignores case, and repeated fields are joined with ", " in arrival order; an absent
    // name gives an empty string.
    EXPECT_EQ (stream.getResponseHeader ("a-first"), "one");
    EXPECT_EQ (stream.getResponseHeader ("X-Twice"), "a, b");
    EXPECT_EQ (stream.getResponseHeader ("X-Missing"), "");
    EXPECT_EQ (stream.getResponseHeaders().size(), 3);
    EXPECT_EQ (stream.getTotalLength(), 5);
    EXPECT_EQ (readAll (stream), "hello");
    EXPECT_TRUE (stream.isExhausted());
    EXPECT_FALSE (stream.hasError());
    // The position has advanced by exactly the five body bytes after the whole body was read.
    EXPECT_EQ (stream.getPosition(), 5);
}

TEST_F (HttpStreamTest, HeaderFloodsFailAsTooLargeAtOnce)
{
    // Builds count copies of one header line, used to reach the field limit exactly.
    const auto fields = [] (int count, const std::string& line = "X-Repeat: v\r\n")
    {
        std::string block;

        for (int i = 0; i < count; ++i)
            block += line;

        return block;
    };

    struct Case
    {
        const char* what;
        std::string answer;
        bool accepted;
    };

    // Content-Length counts as a field, so 255 X-Repeat lines plus it make exactly 256 and pass,
    // while 256 plus it make 257 and fail. The single 70,000-byte field breaks the 65536-byte
    // limit with only two fields. The interim 100 answer has 200 fields and the final one 101,
    // each under 256 alone, so the rejection shows the count is kept across both heads.
    const Case cases[] {
        { "256 fields", "HTTP/1.1 200 OK\r\n" + fields (255) + "Content-Length: 2\r\n\r\nok", true },
        { "257 fields", "HTTP/1.1 200 OK\r\n" + fields (256) + "Content-Length: 2\r\n\r\nok", false },
        { "60,000 repeated lines", "HTTP/1.1 200 OK\r\n" + fields (60000) + "Content-Length: 2\r\n\r\nok", false },
        { "one field of 70,000 bytes", "HTTP/1.1 200 OK\r\nX-Long: " + std::string (70000, 'a') + "\r\nContent-Length: 2\r\n\r\nok", false },
        { "fields spread over an interim answer", "HTTP/1.1 100 Continue\r\n" + fields (200) + "\r\nHTTP/1.1 200 OK\r\n" + fields (100) + "Content-Length: 2\r\n\r\nok", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RawServer server ({ c.answer });
        HttpStream stream (get (server.url ("http"), true));

        EXPECT_EQ (stream.connect(), c.accepted);
        // hadHeadersTooLarge is set exactly for the rejected answers and stays false for the
        // accepted one.
        EXPECT_EQ (stream.hadHeadersTooLarge(), ! c.accepted);

        if (c.accepted)
        {
            juce::StringArray values;

            // Expected value: the 255 "v" values joined by ", ".
            for (int i = 0; i < 255; ++i)
                values.add ("v");

            EXPECT_EQ (stream.getResponseHeader ("x-repeat"), values.joinIntoString (", "));
            EXPECT_EQ (readAll (stream), "ok");
        }
        else
        {
            // A rejected head leaves no status (0), a fixed error text, and a stream whose reads
            // fail.
            EXPECT_EQ (stream.getStatusCode(), 0);
            EXPECT_EQ (stream.getErrorText(), "the answer's headers exceed 256 fields or 65536 bytes");
            EXPECT_EQ (readAll (stream), std::nullopt);
        }
    }
}

TEST_F (HttpStreamTest, DeliversLargeBodiesWhole)
{
    // Bigger than the transport's buffer, so the transfer pauses and resumes.
    const auto content = randomBytes (3 * 1024 * 1024 + 17);

    TestServer server;
    // Serves the whole body with a Content-Length.
    server.routes().Get ("/known", [&] (const httplib::Request&, httplib::Response& response)
                         { response.set_content (content, "application/octet-stream"); });
    // Serves the same bytes chunked, with no length announced.
    server.routes().Get ("/chunked", [&] (const httplib::Request&, httplib::Response& response)
                         { response.set_chunked_content_provider ("application/octet-stream",
                                                                  [&] (size_t offset, httplib::DataSink& sink)
                                                                  {
                                                                      // Each call writes at most 50000 bytes from the
                                                                      // given offset; once the offset reaches the end,
                                                                      // done closes the chunked body.
                                                                      if (offset >= content.size())
                                                                          sink.done();
                                                                      else
                                                                          sink.write (content.data() + offset, std::min<size_t> (50000, content.size() - offset));

                                                                      return true;
                                                                  }); });
    server.start();

    // The chunked route announces no length, so getTotalLength is expected to report -1 there.
    const std::pair<const char*, juce::int64> cases[] = { { "/known", (juce::int64) content.size() }, { "/chunked", -1 } };

    for (const auto& [path, announced] : cases)
    {
        SCOPED_TRACE (path);
        HttpStream stream (get (server.url (path)));
        ASSERT_TRUE (stream.connect()) << stream.getErrorText();
        EXPECT_EQ (stream.getTotalLength(), announced);

        auto body = readAll (stream, 65536);
        ASSERT_TRUE (body.has_value()) << stream.getErrorText();
        // Compared with == inside EXPECT_TRUE so a failure reports one boolean instead of printing
        // megabytes of binary.
        EXPECT_TRUE (*body == content);
        EXPECT_FALSE (stream.hasError());
    }
}

TEST_F (HttpStreamTest, BodiesThatBreakTheirAnnouncedLength)
{
    struct Case
    {
        const char* name;
        std::string answer;
        std::optional<std::string> body;
    };

    // "short": only 3 of 10 announced bytes arrive, so the read fails and readAll gives nullopt.
    // "long": Content-Length 3 cuts the body to "abc" and the extra bytes are ignored without
    // error. "until close": with no length, the body runs until the connection ends. "empty": a
    // zero length gives an empty body, not a failure.
    const Case cases[] = {
        { "short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", std::nullopt },
        { "long", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", "abc" },
        { "until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabcdef", "abcdef" },
        { "empty", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RawServer server ({ c.answer });
        HttpStream stream (get (server.url ("http"), true));
        ASSERT_TRUE (stream.connect());
        EXPECT_EQ (readAll (stream), c.body);
        EXPECT_EQ (stream.hasError(), ! c.body.has_value());
        // The stream counts as exhausted after both a clean end and a failure.
        EXPECT_TRUE (stream.isExhausted());
    }
}

TEST_F (HttpStreamTest, BytesThatArrivedBeforeABrokenTransferAreHandedOver)
{
    // A connection that ends halfway through its announced body: whatever
    // came is read before the failure, so a download can continue after it.
    for (const size_t size : { (size_t) 3, (size_t) 50000, (size_t) 300000 })
    {
        SCOPED_TRACE (size);
        const auto body = randomBytes (size);
        // Announces twice the bytes actually sent, so each transfer breaks halfway. The 50000 and
        // 300000 sizes take many 4096-byte reads before the break.
        RawServer server ({ "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string (2 * size) + "\r\n\r\n" + body });
        HttpStream stream (get (server.url ("http"), true));
        ASSERT_TRUE (stream.connect());

        std::string received;
        std::vector<char> piece (4096);
        int count = 0;

        // Reads until read returns 0 or -1; every byte that arrived must come out of read before
        // the failure does.
        while ((count = stream.read (piece.data(), (int) piece.size())) > 0)
            received.append (piece.data(), (size_t) count);

        // The loop has to end on -1 (failure), not on 0 (clean end).
        EXPECT_EQ (count, -1);
        EXPECT_TRUE (received == body) << received.size();
        EXPECT_TRUE (stream.hasError());
        EXPECT_TRUE (stream.isExhausted());
    }
}

TEST_F (HttpStreamTest, RedirectsAreReturnedNotFollowed)
{
    TestServer server;
    server.routes().Get ("/ticket", [] (const httplib::Request&, httplib::Response& response)
                         { response.set_redirect ("/elsewhere", 302); });
    server.routes().Get ("/elsewhere", [] (const httplib::Request&, httplib::Response& response)
                         { response.set_content ("moved", "text/plain"); });
    server.start();

    HttpStream stream (get (server.url ("/ticket")));
    ASSERT_TRUE (stream.connect()) << stream.getErrorText();
    EXPECT_EQ (stream.getStatusCode(), 302);
    EXPECT_EQ (stream.getResponseHeader ("Location"), "/elsewhere");
    EXPECT_TRUE (readAll (stream).has_value());
    // One recorded request shows /elsewhere was never fetched, even though the 302 body was read
    // to its end.
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (HttpStreamTest, RefusesWhatItMayNotSendWithoutAnyTraffic)
{
    RawServer server ({ "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" });
    const auto port = juce::String (server.port());

    struct Case
    {
        juce::String url;
        bool allowLoopbackHttp;
        juce::String method = "GET";
        juce::String headers = {};
    };

    const Case cases[] = {
        { "http://127.0.0.1:" + port + "/", false },
        { "http://localhost:" + port + "/", false },
        { "http://127.0.0.2:" + port + "/", true },
        { "ftp://127.0.0.1:" + port + "/", true },
        { "file:///etc/passwd", true },
        { "https://", true },
        { "not an address", true },
        { "http://127.0.0.1:" + port + "/", true, "GET /x HTTP/1.1\r\nX:" },
        { "http://127.0.0.1:" + port + "/", true, "GET", "X-A: 1\rX-Injected: 2\r\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url + " " + c.method + " " + c.headers);
        auto request = get (c.url, c.allowLoopbackHttp);
        request.method = c.method;
        request.headers = c.headers;

        HttpStream stream (request);
        EXPECT_FALSE (stream.connect());
        EXPECT_TRUE (stream.hasError());
        EXPECT_EQ (stream.getStatusCode(), 0);
        // After a refused connect, a read returns -1 even when given a null buffer and zero
        // length.
        EXPECT_EQ (stream.read (nullptr, 0), -1);
    }

    // Zero accepted connections shows every refusal happened before any socket reached the server.
    EXPECT_EQ (server.connections(), 0);

    // The same server is reachable the one way that is allowed.
    HttpStream allowed (get ("http://localhost:" + port + "/", true));
    // Connecting succeeds through localhost with the allowance, so the earlier failures are
    // refusals, not an unreachable server.
    EXPECT_TRUE (allowed.connect()) << allowed.getErrorText();
}

TEST_F (HttpStreamTest, TrustsOnlyTheRootsOfSslCertFile)
{
    struct Case
    {
        const char* name;
        juce::File roots;
        std::string bindAddress;
        bool connects;
    };

    const auto& pki = kvl::test::testPki();
    const Case cases[] = {
        { "test authority", pki.caFile, "127.0.0.1", true },
        { "unrelated authority", pki.unrelatedCaFile, "127.0.0.1", false },
        // Loopback, but not a name the certificate is for.
        { "wrong host", pki.caFile, "127.0.0.2", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Overrides the fixture's SSL_CERT_FILE for this case only.
        kvl::test::ScopedEnvironment roots ("SSL_CERT_FILE", c.roots.getFullPathName().toRawUTF8());
        TestServer server (TestServer::Kind::https, c.bindAddress);
        server.routes().Get ("/", [] (const httplib::Request&, httplib::Response& response)
                             { response.set_content ("{}", "application/json"); });
        server.start();

        HttpStream stream (get (server.url ("/")));
        EXPECT_EQ (stream.connect(), c.connects) << stream.getErrorText();
        // A failed verification must also leave the server with no recorded request, so no HTTP
        // bytes went over a connection that was not trusted.
        EXPECT_EQ (server.requests().size(), c.connects ? 1u : 0u);
    }
}

//==============================================================================
TEST_F (HttpStreamTest, CancelFromAnotherThreadUnblocksConnectAndRead)
{
    {
        SCOPED_TRACE ("pending TLS handshake");
        // This server never answers, so the TLS handshake stays pending until the delayed cancel
        // fires after 150 ms.
        RawServer silent ({ "", false, false });
        HttpStream stream (get (silent.url ("https")));

        bool connected = true;
        auto taken = kvl::test::millisecondsTaken ([&]
                                                   {
                                                       // DelayedCall's destructor joins its thread, so the
                                                       // cancel has run before the lambda returns and the
                                                       // checks follow.
                                                       kvl::test::DelayedCall cancel (150ms, [&] { stream.cancel(); });
                                                       connected = stream.connect(); });
        EXPECT_FALSE (connected);
        EXPECT_TRUE (stream.isCancelled());
        EXPECT_LT (taken, promptMs);
    }

    {
        SCOPED_TRACE ("stalled body");
        // Sends 3 of the 100 announced bytes and then goes quiet.
        RawServer stalling ({ "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", true });
        HttpStream stream (get (stalling.url ("http"), true));
        ASSERT_TRUE (stream.connect());

        char piece[100];
        // The first read takes the three bytes that arrived; the next read blocks until the
        // cancel.
        ASSERT_EQ (stream.read (piece, 100), 3);

        int count = 0;
        auto taken = kvl::test::millisecondsTaken ([&]
                                                   {
                                                       kvl::test::DelayedCall cancel (150ms, [&] { stream.cancel(); });
                                                       count = stream.read (piece, 100); });
        EXPECT_EQ (count, -1);
        EXPECT_TRUE (stream.hasError());
        EXPECT_TRUE (stream.isExhausted());
        EXPECT_LT (taken, promptMs);
    }
}

TEST_F (HttpStreamTest, CancelBeforeConnectSendsNothing)
{
    RawServer server ({ "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" });
    HttpStream stream (get (server.url ("http"), true));
    // The cancel comes before connect, so connect fails and read returns -1 without sending
    // anything.
    stream.cancel();

    EXPECT_FALSE (stream.connect());
    EXPECT_EQ (stream.read (nullptr, 10), -1);
    // The server's loop polls every 20 ms, so 50 ms is long enough for it to accept a connection
    // if one had been made.
    std::this_thread::sleep_for (50ms);
    EXPECT_EQ (server.connections(), 0);
}

TEST_F (HttpStreamTest, ConnectionTimeoutCoversTheTlsHandshake)
{
    RawServer silent ({ "", false, false });
    auto request = get (silent.url ("https"));
    // The 300 ms limit has to end a handshake that never completes: the taken time must be at
    // least 250 ms and under promptMs. isCancelled staying false tells this timeout apart from a
    // cancel.
    request.connectTimeoutMs = 300;
    HttpStream stream (request);

    bool connected = true;
    auto taken = kvl::test::millisecondsTaken ([&]
                                               { connected = stream.connect(); });

    EXPECT_FALSE (connected);
    EXPECT_FALSE (stream.isCancelled());
    EXPECT_GE (taken, 250.0);
    EXPECT_LT (taken, promptMs);
}

TEST_F (HttpStreamTest, WatchdogCancelsOnlyAnExchangeThatOutlivesIt)
{
    TestServer server;
    server.routes().Get ("/slow", [&server] (const httplib::Request&, httplib::Response& response)
                         {
                             // Holds the answer on the gate for up to 10 s, so only the watchdog
                             // can end the exchange early.
                             server.gate().waitFor (10s);
                             response.set_content ("{}", "application/json"); });
    server.routes().Get ("/fast", [] (const httplib::Request&, httplib::Response& response)
                         { response.set_content ("{}", "application/json"); });
    server.start();

    {
        // A shared_ptr is used because StreamWatchdog takes the stream in that form.
        auto stream = std::make_shared<HttpStream> (get (server.url ("/slow")));
        bool connected = true;
        auto taken = kvl::test::millisecondsTaken ([&]
                                                   {
                                                       kvl::platform::StreamWatchdog watchdog (stream, 200ms);
                                                       connected = stream->connect(); });
        EXPECT_FALSE (connected);
        EXPECT_TRUE (stream->isCancelled());
        EXPECT_LT (taken, promptMs);
    }

    {
        auto stream = std::make_shared<HttpStream> (get (server.url ("/fast")));
        {
            // This watchdog is destroyed as soon as connect returns.
            kvl::platform::StreamWatchdog watchdog (stream, 100ms);
            ASSERT_TRUE (stream->connect());
        }
        // Sleeping 200 ms, past the 100 ms limit, shows a destroyed watchdog no longer cancels the
        // stream, and the body is still read whole.
        std::this_thread::sleep_for (200ms);
        EXPECT_FALSE (stream->isCancelled());
        EXPECT_EQ (readAll (*stream), "{}");
    }
}

//==============================================================================
TEST_F (HttpStreamTest, SilenceEndsTheExchangeButSlowProgressDoesNot)
{
    TestServer server;
    server.routes().Get ("/no-answer", [&server] (const httplib::Request&, httplib::Response& response)
                         {
                             server.gate().waitFor (10s);
                             response.set_content ("{}", "application/json"); });
    server.routes().Get ("/trickle", [] (const httplib::Request&, httplib::Response& response)
                         { response.set_content_provider (12, "application/octet-stream", [] (size_t, size_t, httplib::DataSink& sink)
                                                          {
                                                              std::this_thread::sleep_for (150ms);
                                                              return sink.write ("x", 1); }); });
    server.start();

    {
        SCOPED_TRACE ("a server that takes the request and never answers");
        auto request = get (server.url ("/no-answer"));
        // connectTimeoutMs also ends an exchange where the server took the request but sends no
        // answer: connect fails after about 400 ms without a cancel.
        request.connectTimeoutMs = 400;
        HttpStream stream (request);

        bool connected = true;
        auto taken = kvl::test::millisecondsTaken ([&]
                                                   { connected = stream.connect(); });
        EXPECT_FALSE (connected);
        EXPECT_FALSE (stream.isCancelled());
        EXPECT_GE (taken, 350.0);
        EXPECT_LT (taken, promptMs);
    }

    {
        SCOPED_TRACE ("a body that stops");
        RawServer stalling ({ "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", true });
        auto request = get (stalling.url ("http"), true);
        // stallTimeoutMs fails a read whose body has stopped arriving: the time taken is at least
        // 350 ms, and the read returns -1.
        request.stallTimeoutMs = 400;
        HttpStream stream (request);
        ASSERT_TRUE (stream.connect());

        char piece[100];
        ASSERT_EQ (stream.read (piece, 100), 3);

        int count = 0;
        auto taken = kvl::test::millisecondsTaken ([&]
                                                   { count = stream.read (piece, 100); });
        EXPECT_EQ (count, -1);
        EXPECT_TRUE (stream.hasError());
        EXPECT_TRUE (stream.isExhausted());
        EXPECT_GE (taken, 350.0);
        EXPECT_LT (taken, promptMs);
    }

    {
        SCOPED_TRACE ("a body that keeps moving, slower than the stall limit in total");
        auto request = get (server.url ("/trickle"));
        // Each of the 12 bytes arrives 150 ms after the previous one, about 1800 ms in total, well
        // over the 500 ms stall limit. The gap between bytes stays below that limit, so the
        // transfer has to succeed and take more than 1000 ms.
        request.stallTimeoutMs = 500;
        HttpStream stream (request);
        ASSERT_TRUE (stream.connect());

        std::optional<std::string> body;
        auto taken = kvl::test::millisecondsTaken ([&]
                                                   { body = readAll (stream, 1); });
        ASSERT_TRUE (body.has_value()) << stream.getErrorText();
        EXPECT_EQ (*body, std::string (12, 'x'));
        EXPECT_GT (taken, 1000.0);
    }

    // Opens the gate so the blocked /no-answer handler returns before the server shuts down,
    // instead of waiting out its 10 s.
    server.gate().open();
}
