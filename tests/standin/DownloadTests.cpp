#include "tests/standin/ServiceClient.h"

namespace kvl::test
{
namespace
{
    constexpr const char* velmiraPackage = "/downloads/Velmira-3.0.18-macOS.pkg";
    constexpr size_t velmiraSize = 262144;

    Answer fetch (ServiceClient& service, const char* path, const std::string& range)
    {
        httplib::Headers headers;

        if (! range.empty())
            headers.emplace ("Range", range);

        return service.get (path, {}, headers);
    }

    using PackageDownloadTest = StandinTest;

    TEST_F (PackageDownloadTest, RangesAreServedExactly)
    {
        auto service = client();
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

            if (c.status == 416)
            {
                EXPECT_EQ (answer.json["code"].toString(), "range_not_satisfiable");
                continue;
            }

            EXPECT_EQ (answer.header ("Content-Type"), "application/octet-stream");
            EXPECT_EQ (answer.header ("Content-Length"), std::to_string (c.count));
            EXPECT_TRUE (answer.body == whole.body.substr (c.first, c.count));
        }
    }

    TEST_F (PackageDownloadTest, ALargePackageArrivesWhole)
    {
        auto service = client();
        const auto answer = fetch (service, "/downloads/Drumforge-1.0.54-macOS.dmg", {});

        ASSERT_EQ (answer.status, 200);
        EXPECT_EQ (answer.header ("Content-Length"), "3145728");
        ASSERT_EQ (answer.body.size(), 3145728u);

        const auto file = standin().stateFolder().getChildFile ("packages/Drumforge-1.0.54-macOS.dmg");
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (file.loadFileAsData (onDisk));
        EXPECT_TRUE (answer.body == std::string (static_cast<const char*> (onDisk.getData()), onDisk.getSize()));
    }

    TEST_F (PackageDownloadTest, OnlyPackagesOfTheShelfAreServed)
    {
        auto service = client();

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
