#include "tests/standin/ServiceClient.h"
#include "tools/mac-standins/format/MacArchive.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// The test's own environment, passed to the child unchanged through `posix_spawn`.
extern char** environ;

namespace kvl::test
{
namespace
{
    /** The service program run by a test itself, with its output in a file. */
    class ServiceProcess
    {
    public:
        // `words` owns the argument strings, and `argv` points into them through `data()`. The
        // pointers are only valid while `words` lives, which covers the spawn call in this
        // constructor. The program path is the first word, and it is also the path spawned.
        ServiceProcess (const std::vector<std::string>& arguments, const juce::File& outputFile)
            : output (outputFile)
        {
            std::vector<std::string> words { KVL_STANDIN_SERVICE_PROGRAM };
            words.insert (words.end(), arguments.begin(), arguments.end());

            std::vector<char*> argv;

            for (auto& word : words)
                argv.push_back (word.data());

            argv.push_back (nullptr);

            // Descriptor 0 reads /dev/null, so the service never waits on input. Descriptor 1
            // truncates and writes the log. Descriptor 2 is duplicated from 1, so errors and
            // output land interleaved in the same file.
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);

            // When the spawn fails, the pid stays at -1, which every other member treats as "no
            // process". `waitForExit` then returns empty, and `stop` and the destructor do
            // nothing.
            if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
        }

        // A process still running when the object goes out of scope gets SIGTERM and up to 20
        // seconds to end, so a failed assertion does not leave a service behind. A process already
        // reaped is not signalled again.
        ~ServiceProcess()
        {
            if (pid > 0 && ! exitCode)
                stop();
        }

        /** The exit code once the process ended within the limit. */
        std::optional<int> waitForExit (std::chrono::milliseconds limit = std::chrono::seconds (20))
        {
            // Polls every 10 ms with `WNOHANG` until the child is reaped or the deadline passes. A
            // deadline miss returns empty and leaves the process running. Death by a signal is
            // reported the way shells do, as 128 plus the signal number: SIGTERM (15) gives 143.
            // Once the exit code is recorded, later calls return it without calling `waitpid`
            // again.
            const auto deadline = std::chrono::steady_clock::now() + limit;

            while (! exitCode && pid > 0)
            {
                int status = 0;

                if (::waitpid (pid, &status, WNOHANG) == pid)
                    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                else if (std::chrono::steady_clock::now() > deadline)
                    break;
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }

            return exitCode;
        }

        /** The service listening in `state`, or empty when the process ended
            or did not start listening in time. */
        std::optional<StandinService> waitUntilListening (const juce::File& state)
        {
            // Each round first looks for a listening service in the state folder, then waits at
            // most 20 ms for the process to end. A process that exits during start-up therefore
            // returns empty at once instead of after the full 20 seconds.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

            while (std::chrono::steady_clock::now() < deadline)
            {
                if (auto service = StandinService::inFolder (state))
                    return service;

                if (waitForExit (std::chrono::milliseconds (20)))
                    return std::nullopt;
            }

            return std::nullopt;
        }

        // Sends SIGTERM only to a process that has not been reaped, then waits up to the default
        // 20 seconds. The tests expect 0, meaning the service ends cleanly on SIGTERM rather than
        // dying from the signal, which would give 143.
        std::optional<int> stop()
        {
            if (pid > 0 && ! exitCode)
                ::kill (pid, SIGTERM);

            return waitForExit();
        }

        // Reads the whole log as it stands, mostly to explain failed expectations.
        juce::String outputText() const { return output.loadFileAsString(); }

    private:
        juce::File output;
        pid_t pid = -1;
        // Set once `waitpid` has reaped the child. After that the pid may belong to another
        // process, so it is never waited on or signalled again.
        std::optional<int> exitCode;
    };

    class ServiceProcessTest : public testing::Test
    {
    protected:
        // Process objects live in the test body and are stopped by their destructors before this
        // runs, so the folder is not removed under a running service.
        void TearDown() override { folder.deleteRecursively(); }

        juce::File state() const { return folder.getChildFile ("state"); }
        juce::File log (const char* name) const { return folder.getChildFile (name); }

        // Extra words go after the port and state options.
        std::vector<std::string> arguments (std::vector<std::string> extra = {}) const
        {
            std::vector<std::string> words { "--port", "0", "--state", state().getFullPathName().toStdString() };
            words.insert (words.end(), extra.begin(), extra.end());
            return words;
        }

        // A unique folder per test, named but not created here; each test creates it before
        // spawning anything that writes into it.
        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("kvl-standin-test-" + juce::Uuid().toString());
    };

    TEST_F (ServiceProcessTest, WithoutTestFaultsThereIsNoControlAndNoScope)
    {
        folder.createDirectory();
        ServiceProcess process (arguments(), log ("service.log"));
        const auto service = process.waitUntilListening (state());
        ASSERT_TRUE (service.has_value()) << process.outputText();

        ServiceClient client (*service);
        EXPECT_EQ (client.get (ServiceClient::api ("/club/prices")).status, 200);
        // Without the test-faults switch, the control endpoint answers 404 even to a well-formed
        // fault request, and the scope prefix is not routed either.
        EXPECT_EQ (client.post ("/__control/fault", std::string (R"({"path":"/x","fault":"page"})")).status, 404);
        EXPECT_EQ (client.get ("/__scope/any/wp-json/kvl-center/v1/club/prices").status, 404);

        EXPECT_EQ (process.stop(), 0);
        // The service must remove its "base-url" announcement when it stops, so no later client
        // finds an address that no longer answers.
        EXPECT_FALSE (state().getChildFile ("base-url").exists()) << "a stopped service must not announce an address";
    }

    TEST_F (ServiceProcessTest, ARestartKeepsTheAuthorityAndTheSessions)
    {
        folder.createDirectory();
        juce::String token, authority;

        {
            ServiceProcess process (arguments(), log ("first.log"));
            const auto service = process.waitUntilListening (state());
            ASSERT_TRUE (service.has_value()) << process.outputText();

            // The token returned by the first instance must be 64 characters long and must still
            // be accepted after the restart.
            token = service->signIn (standinDemoUser, standinDemoPassword);
            ASSERT_EQ (token.length(), 64);
            authority = service->caFile().loadFileAsString();
            ASSERT_EQ (process.stop(), 0);
        }

        // The raw token must not appear in the stored sessions file.
        EXPECT_FALSE (state().getChildFile ("sessions.json").loadFileAsString().contains (token)) << "sessions are stored as digests only";

        ServiceProcess process (arguments(), log ("second.log"));
        const auto service = process.waitUntilListening (state());
        ASSERT_TRUE (service.has_value()) << process.outputText();

        // The second instance must reuse the certificate authority from the same state folder, so
        // clients that trust it keep working.
        EXPECT_EQ (service->caFile().loadFileAsString(), authority);
        EXPECT_EQ (ServiceClient (*service).get (ServiceClient::api ("/library?platform=macos"), token).status, 200);
    }

    TEST_F (ServiceProcessTest, ASecondInstanceOnTheSameStateFolderIsRefused)
    {
        folder.createDirectory();
        ServiceProcess first (arguments(), log ("first.log"));
        ASSERT_TRUE (first.waitUntilListening (state()).has_value()) << first.outputText();

        // While the first instance still holds the state folder, the second must exit with 1 and
        // say why. The first is stopped by its destructor at the end of the test.
        ServiceProcess second (arguments(), log ("second.log"));
        EXPECT_EQ (second.waitForExit(), 1);
        EXPECT_TRUE (second.outputText().contains ("another instance")) << second.outputText();
    }

    TEST_F (ServiceProcessTest, MistakesInTheFixturesStopTheStart)
    {
        struct Case
        {
            const char* file;
            const char* replace;
            const char* with;
            const char* complaint;
        };

        // Each case makes one textual change to one fixture file, and gives a word the start-up
        // complaint must contain besides the file's name.
        const Case cases[] {
            // A password in the clear instead of its hash.
            { "accounts.json", "\"password_hash\": \"pbkdf2-sha256$50000$80a08ec5", "\"password_hash\": \"demo-velmira\", \"x\": \"", "password_hash" },
            { "accounts.json", "\"owned\": [\"tavrin-velmira\",", "\"owned\": [\"tavrin-nothing\",", "unknown product" },
            { "products.json", "\"slug\": \"tavrin-velmira\"", "\"slug\": \"Tavrin-Velmira\"", "slug" },
            { "products.json", "\"current_version\": \"3.0.18\"", "\"current_version\": \"3.0.18-beta\"", "current_version" },
            { "packages.json", "\"filename\": \"Velmira-3.0.18-macOS.pkg\"", "\"filename\": \"../Velmira.pkg\"", "unsafe" },
            { "club.json", "\"tavrin-ferrocast\"]", "\"tavrin-nothing\"]", "unknown product" },
            // A package recipe that asks for what the program's catalog does not have, or a wrapping its name denies.
            { "packages.json", "\"formats\": [\"AU\", \"VST3\"], \"plist\": \"binary\"", "\"formats\": [\"AU\", \"APP\"], \"plist\": \"binary\"", "no application names" },
            { "packages.json", "\"build\": { \"container\": \"dmg\", \"bundles\": [ { \"formats\": [\"AU\"] }", "\"build\": { \"container\": \"zip\", \"bundles\": [ { \"formats\": [\"AU\"] }", "must end in .zip" },
            { "packages.json", "\"offered\": false", "\"offered\": \"no\"", "offered" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.file) + ": " + c.with);
            // Every case works on a fresh copy of the fixtures, so only its own change is present.
            const auto fixtures = folder.getChildFile ("fixtures-" + juce::Uuid().toString());
            ASSERT_TRUE (juce::File (KVL_STANDIN_FIXTURES_DIR).copyDirectoryTo (fixtures));

            const auto file = fixtures.getChildFile (c.file);
            const auto original = file.loadFileAsString();
            // If the fixture no longer contains the text to replace, the case would silently test
            // unchanged fixtures, so it fails here instead. Only the first occurrence is replaced.
            ASSERT_TRUE (original.contains (c.replace));
            file.replaceWithText (original.replaceFirstOccurrenceOf (c.replace, c.with));

            // The same log name is reused by every case, but the spawn truncates it, so the output
            // checked belongs to this case alone.
            ServiceProcess process (arguments ({ "--fixtures", fixtures.getFullPathName().toStdString() }), log ("fixtures.log"));
            EXPECT_EQ (process.waitForExit(), 1);
            EXPECT_TRUE (process.outputText().contains (c.file) && process.outputText().contains (c.complaint)) << process.outputText();
        }
    }

    /** The entry paths of an installer package. */
    juce::StringArray entryPaths (const juce::File& package)
    {
        macpkg::Archive archive;
        juce::StringArray paths;

        if (macpkg::readArchive (package, archive).wasOk())
            for (const auto& entry : archive.entries)
                paths.add (entry.path);

        return paths;
    }

    // Packages are made again only when what they are made from changes,
    // and a file someone put in a package's place is left alone.
    TEST_F (ServiceProcessTest, ARestartRebuildsWhatChangedAndKeepsWhatWasPutThereByHand)
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto fixtures = folder.getChildFile ("fixtures");
        ASSERT_TRUE (juce::File (KVL_STANDIN_FIXTURES_DIR).copyDirectoryTo (fixtures));

        // The built packages live in the state folder's "packages" subfolder, which survives
        // between the two starts.
        const auto shelf = state().getChildFile ("packages");
        const auto velmira = shelf.getChildFile ("Velmira-3.0.18-macOS.pkg");
        const auto drumforge = shelf.getChildFile ("Drumforge-1.0.54-macOS.dmg");
        const auto solenne = shelf.getChildFile ("Solenne-2.1.3-macOS.zip");
        const auto startService = [&] (const char* logName)
        {
            ServiceProcess process (arguments ({ "--fixtures", fixtures.getFullPathName().toStdString() }), log (logName));
            EXPECT_TRUE (process.waitUntilListening (state()).has_value()) << process.outputText();
            EXPECT_EQ (process.stop(), 0);
        };

        startService ("first.log");
        ASSERT_TRUE (entryPaths (velmira).contains ("Library/Audio/Plug-Ins/VST3/Velmira.vst3"));
        // Drumforge's recipe is not changed, so its modification time must be the same after the
        // second start.
        const auto drumforgeBuilt = drumforge.getLastModificationTime();

        const auto packages = fixtures.getChildFile ("packages.json");
        const auto text = packages.loadFileAsString();
        // The exact fixture text of Velmira's recipe, including its size line and indentation. The
        // assertion stops the test if the fixture layout no longer matches.
        const juce::String velmiraFormats ("\"size\": 262144,\n      \"build\": { \"container\": \"pkg\", \"bundles\": [ { \"formats\": [\"AU\", \"VST3\"] }");
        ASSERT_TRUE (text.contains (velmiraFormats));
        // Velmira's recipe changes from AU and VST3 to AU only, so its package must be rebuilt
        // without the VST3 bundle.
        ASSERT_TRUE (packages.replaceWithText (text.replace (velmiraFormats, velmiraFormats.replace ("[\"AU\", \"VST3\"]", "[\"AU\"]"))));
        // Solenne's package is replaced by arbitrary text; the second start must not overwrite it.
        ASSERT_TRUE (solenne.replaceWithText ("a real package, put here by hand"));

        startService ("second.log");
        const auto paths = entryPaths (velmira);
        EXPECT_TRUE (paths.contains ("Library/Audio/Plug-Ins/Components/Velmira.component"));
        EXPECT_FALSE (paths.contains ("Library/Audio/Plug-Ins/VST3/Velmira.vst3"));
        // The rebuilt package still has the size the fixture describes, even though it now holds
        // fewer bundles.
        EXPECT_EQ (velmira.getSize(), 262144);
        EXPECT_EQ (drumforge.getLastModificationTime(), drumforgeBuilt);
        EXPECT_EQ (solenne.loadFileAsString(), "a real package, put here by hand");
    }

    // The update channel is published only with a signing key, and its
    // installer carries the program it is given.
    TEST_F (ServiceProcessTest, TheUpdateChannelNeedsItsKeyAndCarriesTheGivenProgram)
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto key = folder.getChildFile ("private.key");
        const auto program = folder.getChildFile ("program.sh");
        // The key file holds 64 characters of hex text and a newline. The program file is a small
        // shell script whose size is compared below.
        ASSERT_TRUE (key.replaceWithText (juce::String::repeatedString ("5a", 32) + "\n"));
        ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\necho the real program\n"));
        const auto manifest = std::string ("/wp-content/uploads/kvl-center/updates/stable.json");

        {
            // Started without a signing key, the service has no manifest to serve. The block ends
            // the process before the next start on the same state folder.
            ServiceProcess process (arguments(), log ("closed.log"));
            const auto service = process.waitUntilListening (state());
            ASSERT_TRUE (service.has_value()) << process.outputText();
            EXPECT_EQ (ServiceClient (*service).get (manifest).status, 404);
        }

        {
            ServiceProcess process (arguments ({ "--update-signing-key", key.getFullPathName().toStdString(), "--application-executable", program.getFullPathName().toStdString() }), log ("open.log"));
            const auto service = process.waitUntilListening (state());
            ASSERT_TRUE (service.has_value()) << process.outputText();

            ServiceClient client (*service);
            const auto envelope = client.get (manifest);
            ASSERT_EQ (envelope.status, 200);

            // The manifest is an envelope whose "payload" is base64-encoded JSON describing the
            // release.
            juce::MemoryOutputStream payload;
            ASSERT_TRUE (juce::Base64::convertFromBase64 (payload, envelope.json["payload"].toString()));
            const auto release = juce::JSON::parse (payload.toString());
            EXPECT_EQ (release["version"].toString(), "0.2.6");
            EXPECT_EQ (release["macos"]["url"].toString(), service->siteUrl() + "/wp-content/uploads/kvl-center/updates/KVL-Software-Center-0.2.6.pkg");

            // The installer URL is absolute, so the site URL is stripped to request the path from
            // the same service.
            const auto installer = client.get (release["macos"]["url"].toString().fromFirstOccurrenceOf (service->siteUrl(), false, false));
            ASSERT_EQ (installer.status, 200);
            const auto file = folder.getChildFile ("installer.pkg");
            ASSERT_TRUE (file.replaceWithData (installer.body.data(), installer.body.size()));

            macpkg::Archive archive;
            ASSERT_TRUE (macpkg::readArchive (file, archive).wasOk());
            const auto executable = std::find_if (archive.entries.begin(), archive.entries.end(), [] (const macpkg::EntryInfo& entry)
                                                  { return entry.path == "Applications/KVL Software Center.app/Contents/MacOS/KVL Software Center"; });
            ASSERT_NE (executable, archive.entries.end());
            // The program executable in the installer must be exactly as large as the given
            // program file.
            EXPECT_EQ (executable->size, program.getSize());
        }

        // Three starts that must be refused: a key file that does not exist, a key file holding
        // the shell script instead of a key, and a program file that does not exist.
        for (const auto& extra : std::vector<std::vector<std::string>> {
                 { "--update-signing-key", folder.getChildFile ("missing.key").getFullPathName().toStdString() },
                 { "--update-signing-key", program.getFullPathName().toStdString() },
                 { "--update-signing-key", key.getFullPathName().toStdString(), "--application-executable", folder.getChildFile ("missing").getFullPathName().toStdString() } })
        {
            SCOPED_TRACE (extra.back());
            ServiceProcess process (arguments (extra), log ("refused.log"));
            EXPECT_EQ (process.waitForExit(), 1);
            EXPECT_TRUE (process.outputText().contains ("update channel")) << process.outputText();
        }
    }

    TEST_F (ServiceProcessTest, UnusableCommandLinesAreRefused)
    {
        folder.createDirectory();

        // A port with no value, a port above 65535, a negative port, and an unknown option. Each
        // must exit with 2 and print the usage text.
        for (const auto& extra : std::vector<std::vector<std::string>> { { "--port" }, { "--port", "70000" }, { "--port", "-1" }, { "--verbose" } })
        {
            SCOPED_TRACE (extra.back());
            // Only the extra words are passed, without the port and state options, so the command
            // line is judged on these words alone.
            ServiceProcess process (extra, log ("usage.log"));
            EXPECT_EQ (process.waitForExit(), 2);
            EXPECT_TRUE (process.outputText().contains ("Usage:"));
        }
    }
} // namespace
} // namespace kvl::test
