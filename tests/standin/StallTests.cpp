// Servers that take the connection and then go quiet: no answer at all, or
// an answer whose body stops after a few bytes. Every operation of the
// program that talks to the service or the update channel must end with its
// own failure text within its bound, leave no partial file, keep what was
// there before, and leave the client free for the next operation.

#include "tests/standin/ServicePackages.h"

#include "install/PackageDownload.h"
#include "kvl/BuildSettings.h"
#include "update/AppUpdater.h"

#include <chrono>

namespace kvl::test
{
namespace
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    using Policy = ApiClient::SessionPolicy;

    const juce::String manifestPath = standinManifestPath;
    const juce::String pricesPath = juce::String (standinApiPath) + "/club/prices";

    // The limit the download tests inject in place of the program's minute,
    // so that a stall ends in seconds; one test keeps the minute.
    constexpr auto shortStallLimit = 3s;

    // Room for a loaded machine: a bound is met when the operation ends
    // no earlier than this much before it and no later than this much after.
    constexpr auto early = 1s;
    constexpr auto late = 6s;

    /** A server that goes quiet: never answering, or stalling part-way
        through the body of its real answer. */
    struct Silence
    {
        const char* name;
        bool answers;
    };

    const Silence silences[] {
        { "NeverAnswers", false },
        { "StallsMidBody", true },
    };

    std::string nameOf (const testing::TestParamInfo<Silence>& info) { return info.param.name; }

    void PrintTo (const Silence& silence, std::ostream* out) { *out << silence.name; }

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    double seconds (Clock::duration d) { return std::chrono::duration<double> (d).count(); }

    /** Files in folder (not below it) whose names end with ending. */
    juce::StringArray filesEndingWith (const juce::File& folder, const juce::String& ending)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (entry.getFile().getFileName().endsWith (ending))
                names.add (entry.getFile().getFileName());

        return names;
    }

    class StallTest : public ServicePackageTest,
                      public testing::WithParamInterface<Silence>
    {
    protected:
        void SetUp() override
        {
            ServicePackageTest::SetUp();
            standin().trustCertificate();
        }

        /** The fault for one request to path (below the scope's site root);
            a stall comes after `bytes` body bytes. */
        void goQuietOn (const juce::String& path, juce::int64 bytes)
        {
            const auto set = GetParam().answers ? scope().setStallAfter (path, bytes, 1)
                                                : scope().setFault (path, StandinFault::neverAnswer, 1);
            ASSERT_TRUE (set.wasOk()) << set.getErrorMessage();
        }

        /** Runs operation, expects it to take about `bound` (the connection
            time-out for a server that never answers, else `stallBound`), and
            returns its failure text. */
        template <typename Operation>
        juce::String failsWithin (Clock::duration stallBound, Operation operation)
        {
            const auto bound = GetParam().answers ? stallBound : Clock::duration (15s);
            const auto start = Clock::now();
            const juce::Result result = operation();
            const auto taken = secondsSince (start);

            EXPECT_GE (taken, seconds (bound - early));
            EXPECT_LE (taken, seconds (bound + late));
            return result.failed() ? result.getErrorMessage() : juce::String ("ok");
        }

        /** The next operation of the same kind starts at once and succeeds. */
        template <typename Operation>
        void nextRunsAtOnce (Operation operation)
        {
            const auto start = Clock::now();
            const juce::Result result = operation();
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_LT (secondsSince (start), 5.0);
        }

        /** The first package of a product the demo account owns. */
        juce::var package (ApiClient& client)
        {
            const auto downloads = client.request ("GET", "/products/tavrin-velmira/downloads", object ({ { "platform", "macos" } }), Policy::ManageStored);
            EXPECT_EQ (downloads.error, "");
            return downloads.json["downloads"][0];
        }

        /** An address in the scope as a path below the scope's site root. */
        juce::String pathOf (const juce::String& url) { return url.fromFirstOccurrenceOf (scope().siteUrl(), false, false); }

        bool updatesPublished() const { return juce::String (KVL_TEST_UPDATE_PRIVATE_KEY_FILE).isNotEmpty(); }
    };

    juce::Result asResult (const ApiResponse& response)
    {
        return response.error.isEmpty() ? juce::Result::ok() : juce::Result::fail (response.error);
    }

    TEST_P (StallTest, JsonRequestEndsAtItsConnectionTimeoutOrWatchdog)
    {
        const auto client = signedInClient (standinDemoUser, standinDemoPassword);
        goQuietOn (pricesPath, 10);

        const auto request = [&client]
        { return asResult (client->request ("GET", "/club/prices", {}, Policy::ManageStored)); };

        const auto text = failsWithin (20s, request);
        EXPECT_EQ (text, GetParam().answers ? "La solicitud se interrumpio o agoto su tiempo." : "No se pudo conectar con TAVRIN. Comprueba la conexion y el backend.");
        EXPECT_TRUE (client->hasSession());
        nextRunsAtOnce (request);
    }

    TEST_P (StallTest, UpdateCheckEndsWellWithinAMinute)
    {
        if (! updatesPublished())
            GTEST_SKIP() << "this build checks updates with a vendor key, so the service cannot sign its manifest";

        goQuietOn (manifestPath, 10);
        const auto check = [this]
        { return update::check (scope().manifestUrl(), "0.2.5", build::updatePublicKey, true).result; };

        const auto text = failsWithin (15s, check);
        EXPECT_EQ (text, GetParam().answers ? juce::String::fromUTF8 ("Descarga del manifiesto interrumpida.") : juce::String::fromUTF8 ("No se pudo conectar con el canal oficial de actualizaciones."));
        nextRunsAtOnce (check);
    }

    TEST_P (StallTest, PackageDownloadFailsKeepingWhatCameAndTheEarlierFile)
    {
        const auto client = signedInClient (standinDemoUser, standinDemoPassword);
        client->setDownloadStallLimit (shortStallLimit);
        const auto offered = package (*client);
        const auto url = offered["url"].toString();
        goQuietOn (pathOf (url), static_cast<juce::int64> (offered["size"]) / 2);

        const auto folder = work().getChildFile ("Downloads");
        const auto target = folder.getChildFile ("Velmira.pkg");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (target.replaceWithText ("an earlier download"));

        const auto download = [&client, &url, &target]
        { return client->download (url, target, {}); };

        const auto text = failsWithin (shortStallLimit, download);
        EXPECT_EQ (text, GetParam().answers ? "La descarga se interrumpio. Reintenta la instalacion." : "No se pudo conectar con el servidor de descargas.");
        EXPECT_EQ (target.loadFileAsString(), "an earlier download");

        // What came before the silence is kept for the next attempt, under a
        // name nothing installs.
        EXPECT_EQ (filesEndingWith (folder, ".part").joinIntoString (", "), GetParam().answers ? "Velmira.pkg.part" : "");

        nextRunsAtOnce (download);
        EXPECT_EQ (target.getSize(), static_cast<juce::int64> (offered["size"]));
        EXPECT_EQ (filesEndingWith (folder, ".part").joinIntoString (", "), "");
    }

    TEST_P (StallTest, UpdateDownloadFailsLeavingNoPartialAndTheEarlierFile)
    {
        if (! updatesPublished())
            GTEST_SKIP() << "this build checks updates with a vendor key, so the service cannot sign its manifest";

        const auto checked = update::check (scope().manifestUrl(), "0.2.5", build::updatePublicKey, true);
        ASSERT_TRUE (checked.result.wasOk()) << checked.result.getErrorMessage();
        goQuietOn (pathOf (checked.release.url), checked.release.sizeBytes / 2);

        const auto folder = work().getChildFile ("Updates");
        const auto target = folder.getChildFile (checked.release.filename);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (target.replaceWithText ("an earlier installer"));

        const auto download = [&checked, &target]
        { return update::download (checked.release, target, {}, {}, true, shortStallLimit); };

        const auto text = failsWithin (shortStallLimit, download);
        EXPECT_EQ (text, GetParam().answers ? juce::String::fromUTF8 ("Descarga incompleta.") : juce::String::fromUTF8 ("No se pudo descargar el instalador oficial."));
        EXPECT_EQ (target.loadFileAsString(), "an earlier installer");
        EXPECT_EQ (filesEndingWith (folder, ".partial").joinIntoString (", "), "");

        nextRunsAtOnce (download);
        EXPECT_EQ (target.getSize(), checked.release.sizeBytes);
    }

    INSTANTIATE_TEST_SUITE_P (QuietServers, StallTest, testing::ValuesIn (silences), nameOf);

    // The program's own limit: a package download that stops receiving ends
    // after a minute without a byte.
    using DefaultStallLimitTest = ServicePackageTest;

    TEST_F (DefaultStallLimitTest, PackageDownloadGivesUpAfterAMinuteWithoutAByte)
    {
        standin().trustCertificate();
        const auto client = signedInClient (standinDemoUser, standinDemoPassword);
        const auto downloads = client->request ("GET", "/products/tavrin-velmira/downloads", object ({ { "platform", "macos" } }), Policy::ManageStored);
        const auto url = downloads.json["downloads"][0]["url"].toString();
        ASSERT_TRUE (scope().setStallAfter (url.fromFirstOccurrenceOf (scope().siteUrl(), false, false), 100, 1).wasOk());

        const auto start = Clock::now();
        const auto result = client->download (url, work().getChildFile ("Velmira.pkg"), {});
        const auto taken = secondsSince (start);

        EXPECT_EQ (result.getErrorMessage(), "La descarga se interrumpio. Reintenta la instalacion.");
        EXPECT_GE (taken, seconds (ApiClient::defaultDownloadStallLimit - early));
        EXPECT_LE (taken, seconds (ApiClient::defaultDownloadStallLimit + late));
        EXPECT_EQ (ApiClient::defaultDownloadStallLimit, 60s);
    }
} // namespace
} // namespace kvl::test
