/*
 * Checks how the service serves package files: exact byte ranges, the validators that If-Range
 * compares, range faults, dropped connections, the per-scope request log, and which paths are
 * served at all. Tests reach the service through a ServiceClient, either the default client() or
 * one bound to a named scope with ServiceClient::inScope. Faults set on a scope affect only
 * requests made through that scope. A fault set with a count is used up by that many requests,
 * after which the normal answer returns. The fetch helper adds a Range header only when a range is
 * given.
 */
#include "tests/standin/ServiceClient.h"

namespace kvl::test
{
namespace
{
    constexpr const char* velmiraPackage = "/downloads/Velmira-3.0.18-macOS.pkg";
    // The file is 262144 bytes, so its last byte index is 262143, as the Content-Range values
    // below show.
    constexpr size_t velmiraSize = 262144;

    Answer fetch (ServiceClient& service, const char* path, const std::string& range)
    {
        httplib::Headers headers;

        // An empty range sends no Range header at all, which asks for the whole file.
        if (! range.empty())
            headers.emplace ("Range", range);

        return service.get (path, {}, headers);
    }

    using PackageDownloadTest = StandinTest;

    TEST_F (PackageDownloadTest, RangesAreServedExactly)
    {
        auto service = client();
        // The whole file is fetched once, and each ranged body is compared against a slice of it.
        const auto whole = fetch (service, velmiraPackage, {});

        ASSERT_EQ (whole.status, 200);
        ASSERT_EQ (whole.body.size(), velmiraSize);
        EXPECT_EQ (whole.header ("Accept-Ranges"), "bytes");

        struct Case
        {
            const char* range;
            int status;
            const char* contentRange; ///< empty: no such header
            size_t first, count; ///< the bytes of the whole file expected in the body
        };

        const Case cases[] {
            { "bytes=0-9", 206, "bytes 0-9/262144", 0, 10 },
            { "bytes=262143-262143", 206, "bytes 262143-262143/262144", 262143, 1 },
            { "bytes=100000-", 206, "bytes 100000-262143/262144", 100000, 162144 },
            { "bytes=-5", 206, "bytes 262139-262143/262144", 262139, 5 },
            { "bytes=-999999", 206, "bytes 0-262143/262144", 0, velmiraSize },
            { "bytes=262140-999999", 206, "bytes 262140-262143/262144", 262140, 4 },
            { "bytes=0-1,5-6", 200, "", 0, velmiraSize },
            { "bytes=262144-", 416, "bytes */262144", 0, 0 },
            { "bytes=999999-1000000", 416, "bytes */262144", 0, 0 },
            { "bytes=-0", 416, "bytes */262144", 0, 0 },
            { "bytes=-", 416, "bytes */262144", 0, 0 },
            { "bytes=9-5", 416, "", 0, 0 },
            { "bytes=abc", 416, "", 0, 0 },
            { "bytes=99999999999999999999-", 416, "", 0, 0 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.range);
            const auto answer = fetch (service, velmiraPackage, c.range);

            EXPECT_EQ (answer.status, c.status);
            EXPECT_EQ (answer.header ("Content-Range"), c.contentRange);

            // A 416 answer carries a JSON error body, so its type, length and bytes are not
            // checked.
            if (c.status == 416)
            {
                EXPECT_EQ (answer.json["code"].toString(), "range_not_satisfiable");
                continue;
            }

            EXPECT_EQ (answer.header ("Content-Type"), "application/octet-stream");
            EXPECT_EQ (answer.header ("Content-Length"), std::to_string (c.count));
            // For bytes=100000-, the slice is 162144 bytes and ends exactly at the file's end,
            // since 100000 + 162144 = 262144.
            EXPECT_TRUE (answer.body == whole.body.substr (c.first, c.count));
        }
    }

    TEST_F (PackageDownloadTest, ALargePackageArrivesWhole)
    {
        auto service = client();
        // This package is 3145728 bytes, three times 1048576. The body must arrive complete and
        // match the copy under the service's state folder.
        const auto answer = fetch (service, "/downloads/Drumforge-1.0.54-macOS.dmg", {});

        ASSERT_EQ (answer.status, 200);
        EXPECT_EQ (answer.header ("Content-Length"), "3145728");
        ASSERT_EQ (answer.body.size(), 3145728u);

        const auto file = standin().stateFolder().getChildFile ("packages/Drumforge-1.0.54-macOS.dmg");
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (file.loadFileAsData (onDisk));
        EXPECT_TRUE (answer.body == std::string (static_cast<const char*> (onDisk.getData()), onDisk.getSize()));
    }

    TEST_F (PackageDownloadTest, AnswersCarryValidatorsThatIfRangeIsComparedWith)
    {
        auto service = client();
        const auto whole = fetch (service, velmiraPackage, {});
        const auto etag = whole.header ("ETag");
        const auto lastModified = whole.header ("Last-Modified");

        ASSERT_EQ (whole.status, 200);
        // The ETag must be a quoted strong tag, and Last-Modified an HTTP date ending in GMT.
        // If-Range sends both back below.
        EXPECT_TRUE (etag.size() > 2 && etag.front() == '"' && etag.back() == '"') << etag;
        EXPECT_TRUE (juce::String (lastModified).endsWith (" GMT")) << lastModified;
        EXPECT_EQ (fetch (service, velmiraPackage, {}).header ("ETag"), etag) << "the same file keeps its tag";

        struct Case
        {
            std::string ifRange;
            int status;
        };

        // If-Range compares strongly: a weak tag or another date never matches.
        const Case cases[] {
            { etag, 206 },
            { lastModified, 206 },
            { "\"another\"", 200 },
            { "W/" + etag, 200 },
            { "Thu, 01 Jan 1970 00:00:00 GMT", 200 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.ifRange);
            // Every case asks for bytes=100-. A 206 must start the body at byte 100, and a 200
            // must carry the whole file.
            const auto answer = service.get (velmiraPackage, {}, { { "Range", "bytes=100-" }, { "If-Range", c.ifRange } });

            EXPECT_EQ (answer.status, c.status);
            EXPECT_TRUE (answer.body == whole.body.substr (c.status == 206 ? 100 : 0));
        }
    }

    TEST_F (PackageDownloadTest, RangeFaultsAnswerAsDescribed)
    {
        auto plain = client();
        const auto whole = fetch (plain, velmiraPackage, {});
        ASSERT_EQ (whole.status, 200);

        struct Case
        {
            StandinFault fault;
            const char* range;
            int status;
            const char* contentRange; ///< empty: no such header
            size_t first, count; ///< the bytes of the whole file expected in the body
        };

        // wrongRange answers a range other than the one asked for. bytes=100- comes back as
        // 99-262143 with 262045 bytes, and bytes=0-9 comes back as 1-9 with 9 bytes. ignoreRange
        // answers 200 with the whole file.
        const Case cases[] {
            { StandinFault::ignoreRange, "bytes=100-", 200, "", 0, velmiraSize },
            { StandinFault::wrongRange, "bytes=100-", 206, "bytes 99-262143/262144", 99, velmiraSize - 99 },
            { StandinFault::wrongRange, "bytes=0-9", 206, "bytes 1-9/262144", 1, 9 },
            // A range after the file was replaced is no range of the file the
            // client has: If-Range with the old tag gets the new file whole.
            { StandinFault::changeEtag, "bytes=100-", 200, "", 0, velmiraSize },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.range);
            // A fresh scope per case means one case's single-use fault cannot reach the next
            // request.
            auto scope = standin().newScope ("range-faults");
            ASSERT_TRUE (scope.setFault (velmiraPackage, c.fault, 1).wasOk());

            // If-Range carries the tag from the plain fetch, so only a changed tag turns the
            // answer into a whole-file 200.
            const auto answer = ServiceClient::inScope (standin(), scope).get (velmiraPackage, {}, { { "Range", c.range }, { "If-Range", whole.header ("ETag") } });

            EXPECT_EQ (answer.status, c.status);
            EXPECT_EQ (answer.header ("Content-Range"), c.contentRange);
            EXPECT_TRUE (answer.body == whole.body.substr (c.first, c.count));
            // Only changeEtag changes the validators, and it changes both the tag and the date.
            EXPECT_EQ (answer.header ("ETag") != whole.header ("ETag"), c.fault == StandinFault::changeEtag);
            EXPECT_EQ (answer.header ("Last-Modified") != whole.header ("Last-Modified"), c.fault == StandinFault::changeEtag);
        }
    }

    TEST_F (PackageDownloadTest, DropAfterEndsTheConnectionAtOnce)
    {
        auto scope = standin().newScope ("drop-after");
        // Drops the connection after 70000 bytes, for one request only.
        ASSERT_TRUE (scope.setDropAfter (velmiraPackage, 70000, 1).wasOk());

        auto service = ServiceClient::inScope (standin(), scope);
        int status = 0;
        size_t received = 0;
        const auto started = juce::Time::getMillisecondCounterHiRes();

        // The raw httplib client is used so bytes can be counted as they arrive. Its path needs
        // the /__scope/<name> prefix written by hand.
        const auto completed = static_cast<bool> (service.raw().Get (("/__scope/" + scope.name() + velmiraPackage).toStdString(),
                                                                     [&] (const httplib::Response& response)
                                                                     {
                                                                         status = response.status;
                                                                         return true;
                                                                     },
                                                                     [&] (const char*, size_t length)
                                                                     {
                                                                         received += length;
                                                                         return true;
                                                                     }));

        EXPECT_FALSE (completed);
        EXPECT_EQ (status, 200);
        EXPECT_EQ (received, 70000u);
        // The body stops at exactly 70000 bytes and the failure comes in under 5000 ms, well
        // inside the client's read timeout.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0) << "no wait for the client's read time-out";
        // The drop was single-use, so the next request gets all 262144 bytes.
        EXPECT_EQ (fetch (service, velmiraPackage, {}).body.size(), velmiraSize) << "counted like every fault";
    }

    TEST_F (PackageDownloadTest, TheRequestLogShowsWhatEachScopeAsked)
    {
        auto scope = standin().newScope ("request-log");
        auto other = standin().newScope ("request-log-other");
        auto service = ServiceClient::inScope (standin(), scope);

        ASSERT_EQ (fetch (service, velmiraPackage, {}).status, 200);
        ASSERT_EQ (fetch (service, velmiraPackage, "bytes=5-").status, 206);
        ASSERT_TRUE (scope.setDropAfter (velmiraPackage, 1000, 1).wasOk());
        // The dropped download's result is not checked here. The log must still record it as a 206
        // with 1000 bytes sent.
        fetch (service, velmiraPackage, "bytes=10-");
        // The query string is left out of the logged path.
        ASSERT_EQ (service.get ("/downloads/No-Such.pkg?x=1").status, 404);

        const auto seen = scope.requests();
        ASSERT_EQ (seen.size(), 4u);

        struct Expected
        {
            const char* path;
            std::optional<juce::String> range;
            int status;
            juce::int64 bytesSent;
        };

        // A bytesSent of -1 marks an entry whose sent byte count is not checked. A 206 for
        // bytes=5- sends 262144 - 5 = 262139 bytes.
        const Expected expected[] {
            { velmiraPackage, std::nullopt, 200, (juce::int64) velmiraSize },
            { velmiraPackage, juce::String ("bytes=5-"), 206, (juce::int64) velmiraSize - 5 },
            { velmiraPackage, juce::String ("bytes=10-"), 206, 1000 },
            { "/downloads/No-Such.pkg", std::nullopt, 404, -1 },
        };

        for (size_t i = 0; i < seen.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (seen[i].method, "GET");
            EXPECT_EQ (seen[i].path, expected[i].path);
            EXPECT_EQ (seen[i].range, expected[i].range);
            EXPECT_EQ (seen[i].status, expected[i].status);

            if (expected[i].bytesSent >= 0)
            {
                EXPECT_EQ (seen[i].bytesSent, expected[i].bytesSent);
            }
        }

        // Requests made through one scope never appear in another scope's log.
        EXPECT_TRUE (other.requests().empty());

        // Only the last 200 are kept.
        for (int i = 0; i < 200; ++i)
            service.get (ServiceClient::api ("/club/prices"));

        const auto latest = scope.requests();
        ASSERT_EQ (latest.size(), 200u);
        // After 200 more requests, the four earlier entries are gone, so the oldest kept entry is
        // a prices request.
        EXPECT_EQ (latest.front().path, ServiceClient::api ("/club/prices"));

        // reset also empties the scope's request log.
        ASSERT_TRUE (scope.reset().wasOk());
        EXPECT_TRUE (scope.requests().empty());
    }

    TEST_F (PackageDownloadTest, OnlyPackagesOfTheShelfAreServed)
    {
        auto service = client();

        // The paths cover a package that is not on the shelf, percent-encoded parent paths to key
        // files, a hidden partial-download name, and the bare directory. Each must get a 404 whose
        // body holds no private key text.
        for (const auto* path : { "/downloads/No-Such-Package.pkg",
                                  "/downloads/..%2Fca-key.pem",
                                  "/downloads/%2E%2E%2Fserver-key.pem",
                                  "/downloads/.Velmira-3.0.18-macOS.pkg.part",
                                  "/downloads/" })
        {
            SCOPED_TRACE (path);
            const auto answer = service.get (path);
            EXPECT_EQ (answer.status, 404);
            EXPECT_EQ (answer.body.find ("PRIVATE KEY"), std::string::npos);
        }
    }
} // namespace
} // namespace kvl::test
