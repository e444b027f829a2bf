// The loopback relay over raw sockets, with a fetch function of the test's
// own: its range and refusal rules byte for byte, its limits, and stopping.

#include "plus/MediaRelay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <regex>
#include <thread>

using namespace std::chrono_literals;
using kvl::plus::MediaChunk;
using kvl::plus::MediaRelay;

namespace
{
using Clock = std::chrono::steady_clock;

// Gives each offset a fixed byte, so any range the relay sends can be compared with what that
// range should hold. For example, offset 300 gives 300 * 7 = 2100, plus 300 / 251 = 1, so 2101 &
// 0xFF = 53.
char byteAt (juce::int64 offset) { return (char) ((offset * 7 + offset / 251) & 0xFF); }

// Both ends are inclusive, so (10, 19) gives ten bytes. A first greater than last gives an empty
// string.
std::string videoBytes (juce::int64 first, juce::int64 last)
{
    std::string bytes;

    for (auto i = first; i <= last; ++i)
        bytes.push_back (byteAt (i));

    return bytes;
}

/** A video of `size` bytes served by the test: it records every fetch and
    can be told to fail, to come up short, or to hold fetches until released
    (or, for the relay's own fetches, until the relay asks them to stop). */
class FakeVideo
{
public:
    // The size bounds what serve returns: any request past the end is cut at size - 1.
    explicit FakeVideo (juce::int64 videoSize) : size (videoSize) {}

    /** A relay leaves a fetch that does not stop to finish on its own, so
        one may still be running when the test ends: the video waits for
        every fetch to return before it goes. */
    ~FakeVideo()
    {
        // Clears the hold and wakes every waiting fetch so held fetches can end. It then waits up
        // to 10 s for running to reach zero, because a fetch still inside serve would otherwise
        // use this object after it is gone.
        std::unique_lock<std::mutex> hold (lock);
        held = false;
        changed.notify_all();
        changed.wait_for (hold, 10s, [this]
                          { return running == 0; });
    }

    /** Fetches that end a hold when the relay asks them to stop. */
    MediaRelay::StoppableFetch fetch()
    {
        // The lambda captures this, so the relay must be destroyed before the video. The fixture
        // keeps that order by declaring video before relay.
        return [this] (juce::int64 first, juce::int64 last, const kvl::plus::StopTest& stop)
        { return serve (first, last, stop); };
    }

    /** Fetches that know nothing of stopping: a hold ends on release alone. */
    MediaRelay::Fetch plainFetch()
    {
        // Passing an empty StopTest makes serve's stop check see nullptr, so only release or the
        // destructor can end a hold.
        return [this] (juce::int64 first, juce::int64 last)
        { return serve (first, last, {}); };
    }

    /** Fetches begun and not yet returned. */
    int inFlight() const
    {
        // Read under the lock because fetches change running from relay threads.
        std::lock_guard<std::mutex> hold (lock);
        return running;
    }

    // Returns a copy of every (first, last) pair in the order the fetches began, so it can be
    // compared while fetches keep arriving.
    std::vector<std::pair<juce::int64, juce::int64>> calls() const
    {
        std::lock_guard<std::mutex> hold (lock);
        return fetches;
    }

    /** Waits until at least `count` fetches have begun. */
    bool waitForCalls (size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock<std::mutex> hold (lock);
        // Returns false if the limit passes first. Serve notifies after recording each call, which
        // wakes this wait.
        return changed.wait_for (hold, limit, [&]
                                 { return fetches.size() >= count; });
    }

    // No notify is needed here: a fetch that has not begun sees held on entry, and the held loop
    // rechecks every 20 ms.
    void holdFetches()
    {
        std::lock_guard<std::mutex> hold (lock);
        held = true;
    }

    // Notifies so fetches held in serve's loop see held cleared at once instead of after their
    // next 20 ms timeout.
    void release()
    {
        std::lock_guard<std::mutex> hold (lock);
        held = false;
        changed.notify_all();
    }

    // Read without the lock in serve, so it is set before the relay starts fetching.
    juce::String error; ///< every fetch fails with this text when set
    // With shortFromCall = 1, the second fetch drops its last byte.
    int shortFromCall = -1; ///< the fetch with this index (0 first) returns one byte less

    const juce::int64 size;

private:
    // Records the call before any hold, so waitForCalls sees fetches that are still held. The
    // index is the count before the push, which makes it 0-based.
    MediaChunk serve (juce::int64 first, juce::int64 last, const kvl::plus::StopTest& stop)
    {
        size_t index = 0;
        bool stopped = false;

        {
            std::unique_lock<std::mutex> hold (lock);
            ++running;
            index = fetches.size();
            fetches.emplace_back (first, last);
            changed.notify_all();

            // Waits with a 20 ms timeout rather than only on notify, because the stop test is a
            // callable that sends no signal. It is polled on every pass.
            while (held && ! stopped)
            {
                changed.wait_for (hold, 20ms);
                stopped = stop != nullptr && stop();
            }
        }

        MediaChunk chunk;

        // A stop takes precedence over a set error, so a stopped fetch always reports "stopped".
        if (stopped)
        {
            chunk.error = "stopped";
        }
        else if (error.isNotEmpty())
        {
            chunk.error = error;
        }
        else
        {
            // Cuts the end at the last byte. For a 1000-byte video asked for 0-999999, it serves
            // 0..999.
            const auto bytes = videoBytes (first, std::min (last, size - 1));
            chunk.bytes.assign (bytes.begin(), bytes.end());

            // Removing one byte makes this chunk shorter than the range asked for.
            if ((int) index == shortFromCall)
                chunk.bytes.pop_back();
        }

        // Decrements under the lock and notifies, so the destructor's wait and inFlight see the
        // fetch as finished.
        std::lock_guard<std::mutex> hold (lock);
        --running;
        changed.notify_all();
        return chunk;
    }

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<juce::int64, juce::int64>> fetches;
    bool held = false;
    int running = 0; ///< fetches begun and not yet returned
};

/** A raw client connection to the relay. */
class Client
{
public:
    // Connects to the loopback address on the given port. If no relay listens there, connected
    // stays false, which is how the test checks a stopped relay.
    explicit Client (int port)
    {
        socket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        connected = ::connect (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

    ~Client() { ::close (socket); }

    bool send (const std::string& bytes)
    {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. The result is true only when the
        // whole string went out in one call.
        return ::send (socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t) bytes.size();
    }

    /** Everything until the relay closes the connection (or the limit). */
    std::string readAll (std::chrono::milliseconds limit = 10s)
    {
        std::string received;
        const auto deadline = Clock::now() + limit;
        char buffer[65536];

        // Polls in 50 ms steps so the deadline is checked even when nothing arrives.
        while (Clock::now() < deadline)
        {
            pollfd descriptor { socket, POLLIN, 0 };

            if (::poll (&descriptor, 1, 50) <= 0)
                continue;

            const auto got = ::recv (socket, buffer, sizeof (buffer), 0);

            // A recv of 0 (orderly close) or an error both count as the relay closing. A relay
            // that closes without answering yields an empty string with closedByRelay set.
            if (got <= 0)
            {
                closedByRelay = true;
                break;
            }

            received.append (buffer, (size_t) got);
        }

        return received;
    }

    int socket = -1;
    bool connected = false;
    bool closedByRelay = false;
};

/** A player's request for the whole video. */
std::string videoRequest (const MediaRelay& relay)
{
    return "GET /" + relay.localURL().getSubPath().toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (relay.localURL().getPort()) + "\r\n\r\n";
}

class MediaRelayTest : public ::testing::Test
{
protected:
    // Each fixture test starts from a relay that is already listening. The assert ends the test if
    // start fails.
    void SetUp() override { ASSERT_TRUE (relay.start().wasOk()); }

    int port() const { return relay.localURL().getPort(); }

    juce::String path() const { return "/" + relay.localURL().getSubPath(); }

    std::string host() const { return "127.0.0.1:" + std::to_string (port()); }

    // Adds a Range header only when one is given. The extra User-Agent shows that unrelated
    // headers do not cause a refusal.
    std::string request (const std::string& range = {}, const std::string& method = "GET") const
    {
        return method + " " + path().toStdString() + " HTTP/1.1\r\nHost: " + host() + "\r\n"
               + (range.empty() ? std::string() : "Range: " + range + "\r\n") + "User-Agent: test\r\n\r\n";
    }

    // Uses a fresh connection for every request and reads until the relay closes it. The expected
    // heads all carry Connection: close.
    std::string exchange (const std::string& bytes)
    {
        Client client (port());
        EXPECT_TRUE (client.connected);
        client.send (bytes);
        return client.readAll();
    }

    // Builds the expected head with the relay's own formatter. The exact text is pinned separately
    // in AnswersRangesByteForByte.
    static std::string head (int status, juce::int64 first, juce::int64 last, juce::int64 size)
    {
        return kvl::plus::relayResponseHead (status, first, last, size).toStdString();
    }

    // Declared before relay so the relay, whose fetch captures the video, is destroyed first.
    FakeVideo video { 1000 };
    MediaRelay relay { video.size, video.fetch() };
};

// Every refusal in these tests must match this exact head with an empty body.
const std::string forbidden = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nCache-Control: no-store\r\nContent-Length: 0\r\n\r\n";
} // namespace

// Checks byteRange on its own. An empty header gives the whole video with status 200, a single
// valid range gives 206, and a suffix "-N" takes the last N bytes, clamped to the start. For
// example, -500 of 1000 gives 500..999 and -5000 gives 0..999. The end 9223372036854775807 (the
// largest int64) is clamped to size - 1, while one more is refused. Nineteen digits with leading
// zeros parse, but twenty do not. A size of 0 or below is refused whatever the header says.
TEST (RelayRanges, ByteRangeTable)
{
    struct Case
    {
        const char* header;
        juce::int64 size;
        bool ok;
        juce::int64 first, last;
        int status;
    };

    const Case cases[] {
        { "", 1000, true, 0, 999, 200 },
        { "bytes=0-", 1000, true, 0, 999, 206 },
        { "bytes=0-0", 1000, true, 0, 0, 206 },
        { "bytes=10-19", 1000, true, 10, 19, 206 },
        { "bytes=999-", 1000, true, 999, 999, 206 },
        { "bytes=-500", 1000, true, 500, 999, 206 },
        { "bytes=-5000", 1000, true, 0, 999, 206 },
        { "bytes=0-999999", 1000, true, 0, 999, 206 },
        { "bytes=0-9223372036854775807", 1000, true, 0, 999, 206 },
        { "bytes=100-50", 1000, false, 0, 0, 0 },
        { "bytes=1000-", 1000, false, 0, 0, 0 },
        { "bytes=0-1,5-9", 1000, false, 0, 0, 0 },
        { "items=0-10", 1000, false, 0, 0, 0 },
        { "Bytes=0-10", 1000, false, 0, 0, 0 },
        { "bytes=0--1", 1000, false, 0, 0, 0 },
        { "bytes=abc-", 1000, false, 0, 0, 0 },
        { "bytes=-0", 1000, false, 0, 0, 0 },
        { "bytes=-", 1000, false, 0, 0, 0 },
        { "bytes=5", 1000, false, 0, 0, 0 },
        { "bytes= 5-9", 1000, false, 0, 0, 0 },
        { "bytes=+5-9", 1000, false, 0, 0, 0 },
        { "bytes=0x5-9", 1000, false, 0, 0, 0 },
        { "bytes=1e2-", 1000, false, 0, 0, 0 },
        { "bytes=0-9223372036854775808", 1000, false, 0, 0, 0 },
        { "bytes=00000000000000000001-", 1000, false, 0, 0, 0 },
        { "bytes=0000000000000000001-", 1000, true, 1, 999, 206 },
        { "", 0, false, 0, 0, 0 },
        { "bytes=0-", -1, false, 0, 0, 0 },
    };

    // The range fields are compared only for accepted headers, since a refused range carries no
    // meaningful bounds.
    for (const auto& c : cases)
    {
        const auto range = kvl::plus::byteRange (c.header, c.size);
        EXPECT_EQ (range.ok, c.ok) << c.header;

        if (c.ok)
        {
            EXPECT_EQ (range.first, c.first) << c.header;
            EXPECT_EQ (range.last, c.last) << c.header;
            EXPECT_EQ (range.status, c.status) << c.header;
        }
    }
}

TEST_F (MediaRelayTest, AnswersRangesByteForByte)
{
    // Each case sends a real request and expects the exact head followed by exactly the bytes
    // first..last from byteAt.
    const std::tuple<std::string, int, juce::int64, juce::int64> cases[] {
        { "", 200, 0, 999 },
        { "bytes=0-", 206, 0, 999 },
        { "bytes=-500", 206, 500, 999 },
        { "bytes=-5000", 206, 0, 999 },
        { "bytes=0-999999", 206, 0, 999 },
        { "bytes=10-19", 206, 10, 19 },
        { "bytes=999-999", 206, 999, 999 },
    };

    for (const auto& [range, status, first, last] : cases)
        EXPECT_EQ (exchange (request (range)), head (status, first, last, 1000) + videoBytes (first, last)) << range;

    // Pins the full head text, header order included, for a whole answer and a partial one.
    // Content-Length is last - first + 1, for example 999 - 500 + 1 = 500.
    EXPECT_EQ (head (200, 0, 999, 1000),
               "HTTP/1.1 200 OK\r\nConnection: close\r\nCache-Control: no-store\r\n"
               "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: 1000\r\n\r\n");
    EXPECT_EQ (head (206, 500, 999, 1000),
               "HTTP/1.1 206 Partial Content\r\nConnection: close\r\nCache-Control: no-store\r\n"
               "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: 500\r\nContent-Range: bytes 500-999/1000\r\n\r\n");

    // A HEAD request probes the first byte and gets the head alone.
    const auto before = video.calls().size();
    // HEAD still costs one fetch, of byte 0 only, yet the answer is the head for the requested
    // range with no body.
    EXPECT_EQ (exchange (request ("bytes=-500", "HEAD")), head (206, 500, 999, 1000));
    EXPECT_EQ (video.calls().size(), before + 1);
    EXPECT_EQ (video.calls().back(), (std::pair<juce::int64, juce::int64> (0, 0)));
    EXPECT_EQ (relay.failure(), "");
}

TEST_F (MediaRelayTest, UnsatisfiableRangesGet416WithoutAFetch)
{
    // Every unsatisfiable or malformed range gets this 416 with the total size in Content-Range.
    const std::string unsatisfiable = "HTTP/1.1 416 Range Not Satisfiable\r\nConnection: close\r\nCache-Control: no-store\r\n"
                                      "Content-Range: bytes */1000\r\nContent-Length: 0\r\n\r\n";

    for (const auto* range : { "bytes=100-50", "bytes=1000-", "bytes=0-1,5-9", "items=0-10", "bytes=0--1", "bytes=abc-" })
        EXPECT_EQ (exchange (request (range)), unsatisfiable) << range;

    // The range is checked before any fetch, so none of these requests reaches the video.
    EXPECT_TRUE (video.calls().empty());
}

TEST_F (MediaRelayTest, RefusesEverythingButALocalPlayerWith403)
{
    const auto p = path().toStdString();
    const auto h = host();

    // Each case varies one detail from a valid request: path, method, version, spacing, Host form,
    // a duplicate header, an Origin, or bytes that are not UTF-8. Each must get the same 403.
    const std::pair<const char*, std::string> cases[] {
        { "the bare file name", "GET /video.mp4 HTTP/1.1\r\nHost: " + h + "\r\n\r\n" },
        { "another path", "GET " + p.substr (0, p.size() - 4) + "mov HTTP/1.1\r\nHost: " + h + "\r\n\r\n" },
        { "the path in capitals", "GET " + juce::String (p).toUpperCase().toStdString() + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n" },
        { "a query", "GET " + p + "?x=1 HTTP/1.1\r\nHost: " + h + "\r\n\r\n" },
        { "POST", "POST " + p + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n" },
        { "lower-case get", "get " + p + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n" },
        { "HTTP/2", "GET " + p + " HTTP/2\r\nHost: " + h + "\r\n\r\n" },
        { "two spaces", "GET  " + p + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n" },
        { "four tokens", "GET " + p + " HTTP/1.1 x\r\nHost: " + h + "\r\n\r\n" },
        { "Host localhost", "GET " + p + " HTTP/1.1\r\nHost: localhost:" + std::to_string (port()) + "\r\n\r\n" },
        { "Host of another port", "GET " + p + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port() + 1) + "\r\n\r\n" },
        { "Host without port", "GET " + p + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" },
        { "no Host", "GET " + p + " HTTP/1.1\r\nRange: bytes=0-\r\n\r\n" },
        { "an Origin", "GET " + p + " HTTP/1.1\r\nHost: " + h + "\r\nOrigin: http://127.0.0.1:" + std::to_string (port()) + "\r\n\r\n" },
        { "an empty Origin", "GET " + p + " HTTP/1.1\r\nHost: " + h + "\r\norigin:\r\n\r\n" },
        { "two Hosts", "GET " + p + " HTTP/1.1\r\nHost: " + h + "\r\nHost: " + h + "\r\n\r\n" },
        { "two Ranges", "GET " + p + " HTTP/1.1\r\nHost: " + h + "\r\nRange: bytes=0-\r\nRANGE: bytes=0-\r\n\r\n" },
        { "not UTF-8", "GET " + p + " HTTP/1.1\r\nHost: " + h + "\r\nX: \xff\xfe\r\n\r\n" },
    };

    for (const auto& [what, bytes] : cases)
        EXPECT_EQ (exchange (bytes), forbidden) << what;

    // Refusals are decided from the request alone, without a fetch.
    EXPECT_TRUE (video.calls().empty());

    // Header names in any case, spaces around values, and an empty header
    // before the real one are fine; so is HTTP/1.0.
    EXPECT_EQ (exchange ("GET " + p + " HTTP/1.0\r\nhost:\r\nHOST:   " + h + "  \r\nrange: bytes=0-9\r\n\r\n"), head (206, 0, 9, 1000) + videoBytes (0, 9));
}

// The fetch's error text (Spanish here, decoded from UTF-8) must reach failure() unchanged, while
// the player only sees the plain 403.
TEST_F (MediaRelayTest, AFailedFirstFetchIsA403AndRecorded)
{
    video.error = juce::String::fromUTF8 ("El permiso temporal del v\xc3\xad"
                                          "deo ha caducado.");
    EXPECT_EQ (exchange (request ("bytes=0-")), forbidden);
    EXPECT_EQ (relay.failure(), video.error);
    // A HEAD request also fetches byte 0 and is refused the same way once the fetch fails.
    EXPECT_EQ (exchange (request ({}, "HEAD")), forbidden);
}

// A 3 MiB range starting at 50 must arrive as three consecutive 1 MiB fetches, each beginning
// where the last ended.
TEST (MediaRelay, ServesALongRangeInPiecesOfOneMebibyte)
{
    constexpr juce::int64 mib = 1048576;
    FakeVideo video (4 * mib + 100);
    MediaRelay relay (video.size, video.fetch());
    ASSERT_TRUE (relay.start().wasOk());

    Client client (relay.localURL().getPort());
    client.send ("GET /" + relay.localURL().getSubPath().toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (relay.localURL().getPort())
                 + "\r\nRange: bytes=50-" + std::to_string (50 + 3 * mib - 1) + "\r\n\r\n");
    const auto answer = client.readAll();

    const auto expectedHead = kvl::plus::relayResponseHead (206, 50, 50 + 3 * mib - 1, video.size).toStdString();
    ASSERT_EQ (answer.size(), expectedHead.size() + 3 * mib);
    EXPECT_EQ (answer.substr (0, expectedHead.size()), expectedHead);
    // Compared with EXPECT_TRUE rather than EXPECT_EQ so that a mismatch does not print megabytes
    // of bytes.
    EXPECT_TRUE (answer.substr (expectedHead.size()) == videoBytes (50, 50 + 3 * mib - 1));

    const std::vector<std::pair<juce::int64, juce::int64>> pieces { { 50, 50 + mib - 1 }, { 50 + mib, 50 + 2 * mib - 1 }, { 50 + 2 * mib, 50 + 3 * mib - 1 } };
    EXPECT_EQ (video.calls(), pieces);
    EXPECT_EQ (relay.failure(), "");
}

// The second of three 1 MiB pieces comes back one byte short. The answer must stop after the first
// piece, with no third fetch, and failure() must give the fixed text.
TEST (MediaRelay, AShortPieceEndsTheAnswerAndIsRecorded)
{
    constexpr juce::int64 mib = 1048576;
    FakeVideo video (3 * mib);
    video.shortFromCall = 1;
    MediaRelay relay (video.size, video.fetch());
    ASSERT_TRUE (relay.start().wasOk());

    Client client (relay.localURL().getPort());
    client.send ("GET /" + relay.localURL().getSubPath().toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (relay.localURL().getPort()) + "\r\n\r\n");
    const auto answer = client.readAll();

    const auto expectedHead = kvl::plus::relayResponseHead (200, 0, 3 * mib - 1, video.size).toStdString();
    EXPECT_TRUE (client.closedByRelay);
    // Only the head and the first full piece reach the player; the short piece is not forwarded.
    EXPECT_EQ (answer.size(), expectedHead.size() + mib);
    EXPECT_EQ (video.calls().size(), 2u);
    EXPECT_EQ (relay.failure(), "Incomplete media range");
}

TEST_F (MediaRelayTest, AFifthConnectionIsClosedUnanswered)
{
    // Holding fetches keeps four connections busy, which fills every place the relay offers.
    video.holdFetches();
    std::vector<std::unique_ptr<Client>> players;

    for (int i = 0; i < 4; ++i)
    {
        players.push_back (std::make_unique<Client> (port()));
        ASSERT_TRUE (players.back()->send (request ("bytes=0-9")));
    }

    ASSERT_TRUE (video.waitForCalls (4));

    Client fifth (port());
    fifth.send (request ("bytes=0-9"));
    // The fifth connection gets nothing and is closed, not queued, while the four are still held.
    EXPECT_EQ (fifth.readAll (3s), "");
    EXPECT_TRUE (fifth.closedByRelay);

    video.release();

    // Once released, each of the four held players still gets its full ten bytes.
    for (auto& player : players)
        EXPECT_EQ (player->readAll(), head (206, 0, 9, 1000) + videoBytes (0, 9));

    // The fifth connection never caused a fetch.
    EXPECT_EQ (video.calls().size(), 4u);
}

TEST_F (MediaRelayTest, OversizedAndSlowRequestHeadsAreClosedUnanswered)
{
    Client oversized (port());
    // 8200 bytes of padding with no blank line exceed the 8192-byte head limit, so the relay
    // closes without replying.
    oversized.send ("GET " + path().toStdString() + " HTTP/1.1\r\nX-Padding: " + std::string (8200, 'x'));
    EXPECT_EQ (oversized.readAll (3s), "");
    EXPECT_TRUE (oversized.closedByRelay);

    // A head that ends exactly at the limit is still read.
    const auto base = request ("bytes=0-0");
    // Replaces the final CRLF with "X-Padding: " (11 bytes), filler, and CRLF CRLF (4 bytes). The
    // total is (size - 2) + 11 + (8192 - size - 13) + 4 = 8192.
    const auto padded = base.substr (0, base.size() - 2) + "X-Padding: " + std::string (8192 - base.size() - 13, 'x') + "\r\n\r\n";
    ASSERT_EQ (padded.size(), 8192u);
    EXPECT_EQ (exchange (padded), head (206, 0, 0, 1000) + videoBytes (0, 0));

    Client slow (port());
    // The head is never finished. The relay must close the connection after more than 4 s and less
    // than 7 s.
    slow.send ("GET " + path().toStdString() + " HTTP/1.1\r\n");
    const auto started = Clock::now();
    EXPECT_EQ (slow.readAll (8s), "");
    EXPECT_TRUE (slow.closedByRelay);
    const auto waited = Clock::now() - started;
    EXPECT_GT (waited, 4s);
    EXPECT_LT (waited, 7s);
}

TEST (MediaRelay, APlayerThatStopsReadingIsCutOffWithoutAFailure)
{
    // 64 MiB is far more than the socket buffers hold, so a player that never reads makes the
    // relay's writes block.
    FakeVideo video (64 * 1048576);
    MediaRelay relay (video.size, video.fetch());
    ASSERT_TRUE (relay.start().wasOk());
    const auto port = relay.localURL().getPort();
    const auto request = "GET /" + relay.localURL().getSubPath().toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port) + "\r\n\r\n";

    Client stuck (port);
    stuck.send (request);
    ASSERT_TRUE (video.waitForCalls (1));

    // It never reads. Once the socket buffers are full the relay gives up
    // within its write limits (10 s per write, 5 s per send) and frees the
    // connection's place, leaving no failure behind.
    std::this_thread::sleep_for (16s);
    EXPECT_EQ (relay.failure(), "");
    // Fetches the stuck connection made before it was dropped. The next four are counted on top of
    // these.
    const auto fetchesWhileStuck = video.calls().size();

    video.holdFetches();
    std::vector<std::unique_ptr<Client>> players;

    // If the stuck connection still held a place, only three of these four could reach a fetch.
    for (int i = 0; i < 4; ++i)
    {
        players.push_back (std::make_unique<Client> (port));
        players.back()->send (request);
    }

    EXPECT_TRUE (video.waitForCalls (fetchesWhileStuck + 4));
    // Lets the held fetches finish so the relay and video can be destroyed.
    video.release();
}

TEST (MediaRelay, StopEndsOpenConnectionsAndRefusesNewOnes)
{
    FakeVideo video (1000);
    auto relay = std::make_unique<MediaRelay> (video.size, video.fetch());
    ASSERT_TRUE (relay->start().wasOk());
    const auto port = relay->localURL().getPort();
    const auto request = "GET /" + relay->localURL().getSubPath().toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port) + "\r\n\r\n";

    video.holdFetches();
    Client fetching (port);
    fetching.send (request);
    ASSERT_TRUE (video.waitForCalls (1));

    Client idle (port);
    // An unfinished head leaves this connection waiting inside the relay when stop is called.
    idle.send ("GET /");
    std::this_thread::sleep_for (200ms);

    const auto started = Clock::now();
    // A second stop must do nothing. Both together finish in under a second, because the held
    // fetch is stoppable.
    relay->stop();
    relay->stop();
    EXPECT_LT (Clock::now() - started, 1s);

    EXPECT_EQ (idle.readAll (2s), "");
    EXPECT_TRUE (idle.closedByRelay);

    Client late (port);
    // After stop, nothing listens on the port, so the connect is refused.
    EXPECT_FALSE (late.connected);

    // A stopped relay is not started again, and may be destroyed while a
    // connection is still inside a fetch.
    EXPECT_TRUE (relay->start().failed());
    // Destroying the relay before releasing the video. The connection inside the fetch must then
    // be closed with nothing sent.
    relay.reset();
    video.release();
    EXPECT_EQ (fetching.readAll (3s), "");
    EXPECT_TRUE (fetching.closedByRelay);
}

TEST (MediaRelay, StoppingEndsConnectionsMidReadAndJoinsThemAtOnce)
{
    FakeVideo video (1000);
    auto relay = std::make_unique<MediaRelay> (video.size, video.fetch());
    ASSERT_TRUE (relay->start().wasOk());
    const auto port = relay->localURL().getPort();

    // Two connections reading from upstream, one whose head is still coming.
    video.holdFetches();
    // Two connections end up inside held fetches, and the third has sent only part of a head, so
    // destruction has to end both kinds.
    Client first (port), second (port), trickling (port);
    first.send (videoRequest (*relay));
    second.send (videoRequest (*relay));
    trickling.send ("GET /");
    ASSERT_TRUE (video.waitForCalls (2));

    const auto started = Clock::now();
    // Destruction alone must stop the relay and join its connections within a second.
    relay.reset();
    EXPECT_LT (Clock::now() - started, 1s);

    // Every fetch returned before the relay was gone, and nothing it
    // met while stopping counts as a failure of the video.
    EXPECT_EQ (video.inFlight(), 0);

    // No connection gets any bytes; each one is simply closed.
    for (auto* client : { &first, &second, &trickling })
    {
        EXPECT_EQ (client->readAll (2s), "");
        EXPECT_TRUE (client->closedByRelay);
    }
}

TEST (MediaRelay, AFetchThatCannotBeStoppedIsLeftToFinishAfterASecond)
{
    FakeVideo video (1000);
    // A plain fetch gets no stop test, so once held, only release can end it.
    MediaRelay relay (video.size, video.plainFetch());
    ASSERT_TRUE (relay.start().wasOk());
    const auto port = relay.localURL().getPort();

    video.holdFetches();
    Client fetching (port);
    fetching.send (videoRequest (relay));
    ASSERT_TRUE (video.waitForCalls (1));

    const auto started = Clock::now();
    // Stop waits about a second for the fetch, then returns with the fetch still running (inFlight
    // stays 1).
    relay.stop();
    const auto waited = Clock::now() - started;
    EXPECT_GE (waited, 900ms);
    EXPECT_LT (waited, 2s);
    EXPECT_EQ (video.inFlight(), 1);

    video.release();
    // After release, the left-over fetch's connection is closed without an answer, and nothing is
    // recorded as a failure.
    EXPECT_EQ (fetching.readAll (3s), "");
    EXPECT_TRUE (fetching.closedByRelay);
    EXPECT_EQ (relay.failure(), "");
}

TEST_F (MediaRelayTest, AFloodOfRefusedRequestsBesideAPlayerCostsItNothing)
{
    const auto p = path().toStdString();
    const auto h = host();
    // Three requests the relay refuses: a wrong path, a localhost Host, and a foreign Origin.
    const std::string refusals[] {
        "GET /video.mp4 HTTP/1.1\r\nHost: " + h + "\r\n\r\n",
        "GET " + p + " HTTP/1.1\r\nHost: localhost:" + std::to_string (port()) + "\r\n\r\n",
        "GET " + p + " HTTP/1.1\r\nHost: " + h + "\r\nOrigin: http://example.test\r\n\r\n",
    };

    // Shared by the flooding threads and the main thread. flooding ends their loops, and refused
    // counts exact 403 answers.
    std::atomic<bool> flooding { true };
    std::atomic<int> refused { 0 };
    std::vector<std::thread> attackers;

    // Complete refused requests, as fast as they are answered.
    for (int i = 0; i < 6; ++i)
        attackers.emplace_back ([&, i]
                                {
            for (int n = 0; flooding.load(); ++n)
            {
                Client attacker (port());
                // Each thread starts at a different refusal and rotates through all three.
                attacker.send (refusals[(size_t) (i + n) % std::size (refusals)]);

                if (attacker.readAll (2s) == forbidden)
                    ++refused;
            } });

    // Heads that trickle in a byte at a time and are never finished.
    attackers.emplace_back ([&]
                            {
        // Eight connections each add one byte per 100 ms and never finish. A connection is
        // replaced when its send fails, which happens once the relay has closed it.
        std::vector<std::unique_ptr<Client>> slow (8);

        while (flooding.load())
        {
            for (auto& attacker : slow)
                if (attacker == nullptr || ! attacker->send ("G"))
                    attacker = std::make_unique<Client> (port());

            std::this_thread::sleep_for (100ms);
        } });

    // Waits for at least 20 refusals, or 10 s, so the flood is under way before the player starts.
    for (const auto deadline = Clock::now() + 10s; refused.load() < 20 && Clock::now() < deadline;)
        std::this_thread::sleep_for (10ms);

    // The player: two connections, one ranged request after another.
    std::atomic<int> answered { 0 }, asked { 0 };
    std::vector<std::thread> players;

    for (int i = 0; i < 2; ++i)
        players.emplace_back ([&, i]
                              {
            for (int n = 0; n < 40; ++n)
            {
                // Spreads starts over 0..899, so first + 99 stays inside the 1000 bytes. For
                // example, i = 1 and n = 2 give (74 + 101) % 900 = 175, asking for bytes=175-274.
                const auto first = (juce::int64) ((n * 37 + i * 101) % 900);
                const auto range = "bytes=" + std::to_string (first) + "-" + std::to_string (first + 99);
                ++asked;

                const auto got = exchange (request (range));

                if (got == head (206, first, first + 99, 1000) + videoBytes (first, first + 99))
                    ++answered;
                else
                    ADD_FAILURE() << range << " got " << got.size() << " bytes: " << got.substr (0, 40);
            } });

    for (auto& player : players)
        player.join();

    // The flood runs until both players are done, so every player request competes with it.
    flooding = false;

    for (auto& attacker : attackers)
        attacker.join();

    // Every player request must get its exact bytes despite the flood, and refusals must not be
    // recorded as failures.
    EXPECT_EQ (answered.load(), asked.load());
    EXPECT_GT (refused.load(), 20);
    EXPECT_EQ (relay.failure(), "");
}

TEST (MediaRelay, StartAndAddress)
{
    FakeVideo video (1000);
    MediaRelay a (video.size, video.fetch()), b (video.size, video.fetch());
    ASSERT_TRUE (a.start().wasOk());
    // Starting a running relay again succeeds.
    ASSERT_TRUE (a.start().wasOk());
    ASSERT_TRUE (b.start().wasOk());

    // The address is loopback on some port, with 64 lowercase hex digits and then video.mp4 as the
    // path. A second relay gets a different path.
    const std::regex form ("http://127\\.0\\.0\\.1:[0-9]+/[0-9a-f]{64}/video\\.mp4");
    const auto urlA = a.localURL().toString (false).toStdString();
    EXPECT_TRUE (std::regex_match (urlA, form)) << urlA;
    EXPECT_NE (a.localURL().getSubPath(), b.localURL().getSubPath());

    // Both halves of the path are version-4 UUIDs.
    const auto digits = a.localURL().getSubPath().substring (0, 64);
    EXPECT_EQ (digits[12], '4');
    EXPECT_EQ (digits[32 + 12], '4');
    EXPECT_TRUE (juce::String ("89ab").containsChar (digits[16]));
    EXPECT_TRUE (juce::String ("89ab").containsChar (digits[32 + 16]));

    const auto refused = juce::String ("No se pudo abrir el reproductor local.");
    // Each case must fail with the same Spanish message: a size of 0, a size of 2^30 + 1, an empty
    // StoppableFetch, or an empty Fetch. A size of exactly 2^30 starts.
    EXPECT_EQ (MediaRelay (0, video.fetch()).start().getErrorMessage(), refused);
    EXPECT_EQ (MediaRelay (1073741825, video.fetch()).start().getErrorMessage(), refused);
    EXPECT_EQ (MediaRelay (1000, MediaRelay::StoppableFetch()).start().getErrorMessage(), refused);
    EXPECT_EQ (MediaRelay (1000, MediaRelay::Fetch()).start().getErrorMessage(), refused);
    EXPECT_TRUE (MediaRelay (1073741824, video.fetch()).start().wasOk());
}
