// Package downloads that continue, start again or stop, against the stand-in
// service's package ranges and its faults: what the client asked for is read
// back from the service's request log.

#include "install/ResumableDownload.h"
#include "platform/MemoryKeychain.h"
#include "tests/standin/StandinService.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sys/resource.h>
#include <thread>

using namespace std::chrono_literals;
using kvl::ApiClient;
using kvl::DownloadEnd;
using kvl::test::StandinFault;

namespace
{
// The file name the service keeps the package under, also used as the download target's name.
const juce::String packageName = "Velmira-3.0.18-macOS.pkg";
// The package's path on the service's site; seen() keeps only requests to it.
const juce::String packagePath = "/downloads/" + packageName;
const kvl::PackageIdentity velmira { "tavrin-velmira", "3.0.18" };

// Generous: these bound a hang, the benchmark measures the time.
constexpr double promptMs = 2000.0;

/** What the service saw of one request, as (Range, status). */
using Seen = std::pair<juce::String, int>;

// Each test gets its own service scope, in-memory keychain and temporary folder. A test that calls
// scope.emplace swaps in a fresh scope, and with it an empty request log.
class ResumeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so a missing service fails each test rather
        // than running it without one.
        ASSERT_TRUE (standin.has_value()) << "the standin fixture is not running";
        standin->trustCertificate();
        scope.emplace (standin->newScope ("resume"));
        // The service's own copy of the package, which holdsThePackage() compares with the saved
        // target byte for byte.
        ASSERT_TRUE (standin->stateFolder().getChildFile ("packages/" + packageName).loadFileAsData (package));
        client = std::make_unique<ApiClient> (scope->baseUrl());
    }

    // A download of the package into target, with every other field left at its
    // PackageDownloadRequest default. Tests that want English texts clear spanish on their copy.
    kvl::PackageDownloadRequest request() const
    {
        kvl::PackageDownloadRequest made;
        made.url = scope->siteUrl() + packagePath;
        made.target = target;
        made.identity = velmira;
        return made;
    }

    // One attempt with no retry policy; control may be null.
    kvl::DownloadOutcome attempt (const kvl::DownloadControl* control = nullptr)
    {
        return client->download (request(), control, {});
    }

    /** The package requests of the scope, as (Range or "-", status). */
    std::vector<Seen> seen() const
    {
        // A request with no Range header shows as "-", so a plain first request reads ("-", 200).
        std::vector<Seen> list;

        for (const auto& request : scope->requests())
            if (request.path == packagePath)
                list.emplace_back (request.range.value_or ("-"), request.status);

        return list;
    }

    // Summed over every request of the scope, not only those to the package path.
    juce::int64 bytesSent() const
    {
        juce::int64 total = 0;

        for (const auto& request : scope->requests())
            total += request.bytesSent;

        return total;
    }

    // The partial lives next to the target as "<name>.part", and its record as "<name>.part.json".
    juce::File partialFile() const { return target.getSiblingFile (packageName + ".part"); }

    /** Until the service has sent that many bytes (and a moment more, for
        them to arrive), or ten seconds have passed. */
    void waitUntilSent (juce::int64 bytes) const
    {
        // At most 1000 polls of 10 ms each, about ten seconds. The 200 ms sleep after the loop
        // runs whether or not the count was reached.
        for (int i = 0; i < 1000 && bytesSent() < bytes; ++i)
            std::this_thread::sleep_for (10ms);

        std::this_thread::sleep_for (200ms);
    }

    bool holdsThePackage() const
    {
        juce::MemoryBlock saved;
        return target.loadFileAsData (saved) && saved == package;
    }

    // The Range value that asks for the rest from first; for example, 100000 gives
    // "bytes=100000-".
    static juce::String rangeFrom (juce::int64 first) { return "bytes=" + juce::String (first) + "-"; }

    // Empty when the service is not configured in the environment, which SetUp turns into a
    // failure.
    std::optional<kvl::test::StandinService> standin = kvl::test::StandinService::fromEnvironment();
    std::optional<kvl::test::StandinScope> scope;
    std::shared_ptr<kvl::platform::MemoryKeychain> keychain = std::make_shared<kvl::platform::MemoryKeychain>();
    // Declared after keychain, so the keychain exists when the guard is built. For the fixture's
    // lifetime, sessions go to that in-memory keychain.
    kvl::platform::ScopedKeychainForTesting keychainGuard { keychain };
    kvl::test::TemporaryRoot root;
    juce::File target = root.folder().getChildFile ("Downloads/" + packageName);
    juce::MemoryBlock package;
    std::unique_ptr<ApiClient> client;
};
} // namespace

TEST_F (ResumeTest, ADroppedDownloadContinuesWhereItStopped)
{
    // Cuts the first package request after 100000 bytes; the last argument is how many requests
    // the fault hits.
    ASSERT_TRUE (scope->setDropAfter (packagePath, 100000, 1).wasOk());

    const auto dropped = attempt();
    EXPECT_EQ (dropped.end, DownloadEnd::retryable);
    // The dropped attempt keeps its 100000 bytes in the partial and creates no target.
    EXPECT_EQ (dropped.received, 100000);
    EXPECT_EQ (partialFile().getSize(), 100000);
    EXPECT_FALSE (target.exists());

    const auto resumed = attempt();
    ASSERT_EQ (resumed.end, DownloadEnd::completed) << resumed.error;
    // Only the rest is received: one plain 200, then one 206 from byte 100000.
    EXPECT_EQ (resumed.received, (juce::int64) package.getSize() - 100000);
    EXPECT_TRUE (holdsThePackage());
    EXPECT_FALSE (partialFile().exists());
    EXPECT_EQ (seen(), (std::vector<Seen> { { "-", 200 }, { rangeFrom (100000), 206 } }));
    // The two requests together sent exactly one package's worth of bytes.
    EXPECT_EQ (bytesSent(), (juce::int64) package.getSize()) << "no byte fetched twice";
}

TEST_F (ResumeTest, AnAnswerThatDoesNotContinueThePackageStartsAgain)
{
    // A fault for the resumed request, and the package requests expected after the dropped first
    // one.
    struct Case
    {
        StandinFault fault;
        std::vector<Seen> seen; ///< after the first, dropped, request
    };

    const Case cases[] {
        // A 200 to a range starts from zero with that very answer.
        { StandinFault::ignoreRange, { { rangeFrom (100000), 200 } } },
        // A range that starts elsewhere is never written: all is asked again.
        { StandinFault::wrongRange, { { rangeFrom (100000), 206 }, { "-", 200 } } },
        // If-Range with the old validator: the server sends its new file whole.
        { StandinFault::changeEtag, { { rangeFrom (100000), 200 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.fault);
        // Each case starts with no partial and a new scope, so files and log entries from one case
        // cannot leak into the next.
        target.getParentDirectory().deleteRecursively();
        scope.emplace (standin->newScope ("resume-refused"));

        ASSERT_TRUE (scope->setDropAfter (packagePath, 100000, 1).wasOk());
        ASSERT_EQ (attempt().end, DownloadEnd::retryable);
        // Only the resumed request is hit by the fault. A wrongRange answer is discarded before
        // any byte is written, so the retry asks again from zero.
        ASSERT_TRUE (scope->setFault (packagePath, c.fault, 1).wasOk());

        const auto outcome = attempt();
        ASSERT_EQ (outcome.end, DownloadEnd::completed) << outcome.error;
        EXPECT_TRUE (holdsThePackage());

        auto expected = c.seen;
        // The dropped first request is common to every case.
        expected.insert (expected.begin(), { "-", 200 });
        EXPECT_EQ (seen(), expected);
    }
}

TEST_F (ResumeTest, APartialTheServerCannotContinueOrOfAnotherPackageIsNotContinued)
{
    const auto size = (juce::int64) package.getSize();

    struct Case
    {
        const char* name;
        juce::int64 held;
        juce::String record;
        std::vector<Seen> seen;
    };

    // Builds the JSON record kept beside a partial. JSON::toString quotes and escapes the
    // validator, which is itself a quoted tag.
    const auto recordOf = [] (const char* product, juce::int64 recordedSize, const juce::String& validator)
    {
        return "{\"product\": \"" + juce::String (product) + "\", \"version\": \"3.0.18\", \"size\": " + juce::String (recordedSize)
               + ", \"validator\": " + juce::JSON::toString (validator) + "}";
    };

    // The service's own validator, as a dropped attempt recorded it, so
    // that only the size is wrong.
    ASSERT_TRUE (scope->setDropAfter (packagePath, 1000, 1).wasOk());
    // One attempt dropped at 1000 bytes leaves a real record, whose validator the first case
    // reuses so that only the held count is wrong there.
    ASSERT_EQ (attempt().end, DownloadEnd::retryable);
    const auto validator = kvl::PartialDownload (target.getParentDirectory(), packageName, velmira).state().validator;
    ASSERT_TRUE (validator.startsWith ("\"")) << validator;

    // A partial 5 bytes past the end, with a record 10 past, draws a 416 for that range and then a
    // plain request. A record of another product, or one that does not parse, sends no Range at
    // all.
    const Case cases[] {
        // More bytes than the package: the server says 416, all is asked again.
        { "larger than the package", size + 5, recordOf ("tavrin-velmira", size + 10, validator), { { rangeFrom (size + 5), 416 }, { "-", 200 } } },
        { "another product's", 1000, recordOf ("tavrin-drumforge", size, "\"x\""), { { "-", 200 } } },
        { "unreadable record", 1000, "{\"product\": ", { { "-", 200 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        scope.emplace (standin->newScope ("resume-partials"));
        target.getParentDirectory().deleteRecursively();
        target.getParentDirectory().createDirectory();

        // The partial is filled with 'z', so if it were wrongly continued, holdsThePackage() would
        // fail.
        const std::string bytes ((size_t) c.held, 'z');
        partialFile().replaceWithData (bytes.data(), bytes.size());
        target.getSiblingFile (packageName + ".part.json").replaceWithText (c.record);

        const auto outcome = attempt();
        ASSERT_EQ (outcome.end, DownloadEnd::completed) << outcome.error;
        EXPECT_TRUE (holdsThePackage());
        EXPECT_EQ (seen(), c.seen);
    }
}

TEST_F (ResumeTest, TwoProgramsNeverContinueTheSamePartial)
{
    ASSERT_TRUE (scope->setDropAfter (packagePath, 100000, 1).wasOk());
    ASSERT_EQ (attempt().end, DownloadEnd::retryable);

    // The other program: here a claim held by the test.
    kvl::PartialDownload other (target.getParentDirectory(), packageName, velmira);
    ASSERT_EQ (other.claim(), kvl::PartialDownload::Claim::claimed);

    auto refused = request();
    // English, so the refusal text below can be compared.
    refused.spanish = false;
    const auto outcome = client->download (refused, nullptr, {});

    EXPECT_EQ (outcome.end, DownloadEnd::failed);
    EXPECT_EQ (outcome.error, "Another KVL program is already downloading this package. Wait until it finishes and try again.");
    // Only the first, dropped request reached the service, and the other program's partial still
    // holds its 100000 bytes.
    EXPECT_EQ (seen().size(), 1u) << "nothing asked";
    EXPECT_EQ (other.state().held, 100000) << "nothing touched";
}

TEST_F (ResumeTest, ADiskThatFillsMidDownloadKeepsWhatWasWritten)
{
    // The process may write no file beyond 64 KiB: a disk that fills. The
    // signal such a write sends would end the process; it is refused instead.
    rlimit original {};
    // Saves the current limit so it can be restored exactly.
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &original), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error that the download must
    // report, rather than ending the test process.
    auto* const previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = original;
    small.rlim_cur = 65536;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    // request() leaves spanish at its default, and the Spanish text is expected below.
    const auto full = attempt();

    ::setrlimit (RLIMIT_FSIZE, &original);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (full.end, DownloadEnd::failed);
    EXPECT_EQ (full.error, "No se pudo guardar el instalador. Comprueba el espacio libre y los permisos.");
    EXPECT_FALSE (target.exists());
    // Whatever reached the disk before the limit stays as the partial, at most 65536 bytes.
    const auto kept = partialFile().getSize();
    EXPECT_GT (kept, 0);
    EXPECT_LE (kept, 65536);

    // Once there is room, the download continues from what was written.
    const auto resumed = attempt();
    ASSERT_EQ (resumed.end, DownloadEnd::completed) << resumed.error;
    EXPECT_TRUE (holdsThePackage());
    // The last request asks for the rest from exactly the kept size.
    EXPECT_EQ (seen().back(), Seen (rangeFrom (kept), 206));
}

TEST_F (ResumeTest, NoRoomIsSaidBeforeTheFirstByte)
{
    auto made = request();
    made.spanish = false;
    // Reports 1,000,000 bytes free, which the message shows as 1.0 MB.
    made.freeSpace = [] (const juce::File&)
    { return (juce::int64) 1000000; };

    const auto outcome = client->download (made, nullptr, {});
    EXPECT_EQ (outcome.end, DownloadEnd::failed);
    EXPECT_EQ (outcome.error, "Not enough free space: 17 MB needed, 1.0 MB free. Free up space on the disk and try again.");
    // The check comes before any file is created, so neither a partial nor its record exists.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0) << "nothing written";
}

TEST_F (ResumeTest, RetriesByItselfAfterDropsAndStalls)
{
    // Each of the first three requests drops after 50000 bytes, so each retry carries the download
    // 50000 bytes further.
    ASSERT_TRUE (scope->setDropAfter (packagePath, 50000, 3).wasOk());
    // Any silence longer than 500 ms ends an attempt.
    client->setDownloadStallLimit (500ms);
    std::vector<int> waits;

    // The retry callback records the failure count it is given and always asks for a 10 ms wait.
    const auto outcome = kvl::downloadPackage (*client, request(), kvl::DownloadControl(), {}, [&waits] (int failures) -> std::optional<std::chrono::milliseconds>
                                               {
                                                   waits.push_back (failures);
                                                   return 10ms; });

    ASSERT_EQ (outcome.end, DownloadEnd::completed) << outcome.error;
    EXPECT_TRUE (holdsThePackage());
    EXPECT_EQ (waits, (std::vector<int> { 1, 2, 3 })) << "drops of less than 1 MiB count as failures in a row";
    EXPECT_EQ (seen(), (std::vector<Seen> { { "-", 200 }, { rangeFrom (50000), 206 }, { rangeFrom (100000), 206 }, { rangeFrom (150000), 206 } }));

    // A stall ends the attempt after the stall limit, and the next continues.
    scope.emplace (standin->newScope ("resume-stall"));
    target.deleteFile();
    // One request stalls after 70000 bytes. The earlier target is deleted and the scope replaced,
    // so this run starts from zero with an empty log.
    ASSERT_TRUE (scope->setStallAfter (packagePath, 70000, 1).wasOk());

    const auto afterStall = kvl::downloadPackage (*client, request(), kvl::DownloadControl(), {}, [] (int)
                                                  { return std::optional (10ms); });
    ASSERT_EQ (afterStall.end, DownloadEnd::completed) << afterStall.error;
    EXPECT_TRUE (holdsThePackage());
    EXPECT_EQ (seen(), (std::vector<Seen> { { "-", 200 }, { rangeFrom (70000), 206 } }));
}

TEST_F (ResumeTest, GivesUpAfterFiveRetriesWithoutProgressAndKeepsThePartial)
{
    ASSERT_TRUE (scope->setDropAfter (packagePath, 100000, 1).wasOk());
    ASSERT_EQ (attempt().end, DownloadEnd::retryable);
    // Every later answer is the right range, then silence.
    ASSERT_TRUE (scope->setStallAfter (packagePath, 0).wasOk());
    client->setDownloadStallLimit (300ms);

    const auto outcome = kvl::downloadPackage (*client, request(), kvl::DownloadControl(), {}, [] (int failures)
                                               { return kvl::retryDelay (failures) ? std::optional (10ms) : std::nullopt; });

    // The run ends as retryable rather than failed, and the stalled requests add nothing to the
    // partial.
    EXPECT_EQ (outcome.end, DownloadEnd::retryable);
    EXPECT_EQ (seen().size(), 1u + 6u) << "the attempt and five retries";
    EXPECT_EQ (partialFile().getSize(), 100000) << "kept for the user's Resume";
}

TEST_F (ResumeTest, PauseKeepsCancelDeletesAndQuittingKeepsThePartial)
{
    enum class Stop
    {
        pause,
        cancel,
        quit
    };

    struct Case
    {
        Stop stop;
        DownloadEnd end;
        bool partialKept;
    };

    const Case cases[] {
        { Stop::pause, DownloadEnd::stopped, true },
        { Stop::cancel, DownloadEnd::cancelled, false },
        { Stop::quit, DownloadEnd::stopped, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.stop);
        target.getParentDirectory().deleteRecursively();
        scope.emplace (standin->newScope ("resume-stop"));
        // A new client for each case, bound to the new scope's base URL, so a client cancelled by
        // the quit case is never reused.
        client = std::make_unique<ApiClient> (scope->baseUrl());
        // The single request stalls after 100000 bytes, so the download is mid-transfer, with its
        // connection open, when it is stopped.
        ASSERT_TRUE (scope->setStallAfter (packagePath, 100000, 1).wasOk());

        kvl::DownloadControl control;
        // Runs on its own thread so that this thread can stop it.
        auto running = std::async (std::launch::async, [&]
                                   { return kvl::downloadPackage (*client, request(), control, {}); });

        waitUntilSent (100000);

        const auto asked = juce::Time::getMillisecondCounterHiRes();
        (c.stop == Stop::pause ? control.pause() : c.stop == Stop::cancel ? control.cancel()
                                                                          : client->cancel());
        const auto outcome = running.get();

        // Each way of stopping must return within promptMs.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - asked, promptMs);
        EXPECT_EQ (outcome.end, c.end);
        EXPECT_EQ (partialFile().getSize(), c.partialKept ? 100000 : 0);
        // A kept partial means two files in the folder, the partial and its record; a cancel
        // leaves none.
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), c.partialKept ? 2 : 0);

        if (c.stop == Stop::pause)
        {
            // A resume is a new run with a new control.
            client = std::make_unique<ApiClient> (scope->baseUrl());
            // Continues from the 100000 bytes the pause kept.
            const auto resumed = kvl::downloadPackage (*client, request(), kvl::DownloadControl(), {});
            ASSERT_EQ (resumed.end, DownloadEnd::completed) << resumed.error;
            EXPECT_TRUE (holdsThePackage());
        }
    }
}

TEST_F (ResumeTest, ACancelWhileWaitingToRetryDeletesThePartial)
{
    ASSERT_TRUE (scope->setDropAfter (packagePath, 100000, 1).wasOk());
    kvl::DownloadControl control;

    auto running = std::async (std::launch::async, [&]
                               { return kvl::downloadPackage (*client, request(), control, {}, [] (int)
                                                              { return std::optional<std::chrono::milliseconds> (30s); }); });

    waitUntilSent (100000);
    const auto asked = juce::Time::getMillisecondCounterHiRes();
    control.cancel();
    const auto outcome = running.get();

    // Returning well under 30 s shows that the wait itself is interrupted.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - asked, promptMs);
    EXPECT_EQ (outcome.end, DownloadEnd::cancelled);
    // The cancel removes the partial and its record even though no transfer was running.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0);
}
