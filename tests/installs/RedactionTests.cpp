// The redaction test: everything that handles a secret runs for real
// against the stand-in service (a password sign-in, an e-mail code sign-in,
// an installation, a PLUS video played through the media source and the
// loopback relay), then the diagnostics archive is searched for each of
// those secrets, in its raw bytes and in every entry unpacked.

#include "install/DiagnosticsExport.h"
#include "install/InstallFlow.h"
#include "kvl/BuildSettings.h"
#include "platform/EmulatedRoot.h"
#include "platform/MemoryKeychain.h"
#include "plus/MediaRelay.h"
#include "plus/MediaSource.h"
#include "tests/installs/InstallsFixture.h"
#include "tests/standin/StandinService.h"

namespace kvl::test
{
namespace
{
    // A fixed video id; it also appears in the access line that the archive must contain, checked
    // below.
    constexpr const char* videoId = "6b1f3c5e7a9d0b2c4e6f8a01";

    ApiResponse post (ApiClient& client, const juce::String& path, const juce::var& body)
    {
        // Every request here uses the same session policy as the library request in
        // installRequest.
        return client.request ("POST", path, body, ApiClient::SessionPolicy::ManageStored);
    }

    /** The library merged with the catalog, as the install button hands it over. */
    InstallRequest installRequest (ApiClient& client, const juce::String& slug)
    {
        // Asks for the macOS listing; an empty error string means the call succeeded.
        const auto library = client.request ("GET", "/library", object ({ { "platform", "macos" } }), ApiClient::SessionPolicy::ManageStored);
        EXPECT_EQ (library.error, "");

        InstallRequest request;
        request.spanish = false;

        for (const auto& product : catalog())
        {
            juce::var item;

            // The products array is dereferenced without a check, so the answer must hold one. If
            // several items share a slug, the last one listed wins.
            for (const auto& listed : *library.json["products"].getArray())
                if (listed["slug"].toString() == product.slug)
                    item = listed;

            // index is the position the entry is about to take, because push_back follows.
            if (product.slug == slug)
                request.index = request.entries.size();

            request.entries.push_back ({ product, item, {} });
        }

        // Installations on disk are filled in only after every catalog product has been listed.
        scanEntries (request.entries);
        return request;
    }

    /** One range of the video read through the relay, as a player would. */
    juce::String readThroughRelay (const juce::URL& url)
    {
        juce::StreamingSocket socket;
        // Allows five seconds to connect to the relay's loopback port.
        EXPECT_TRUE (socket.connect ("127.0.0.1", url.getPort(), 5000));

        // A raw HTTP/1.1 request for the first 1024 bytes, so the relay has to answer a range; the
        // test expects 206 below.
        const auto request = "GET /" + url.getSubPath() + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (url.getPort()) + "\r\nRange: bytes=0-1023\r\n\r\n";
        socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

        juce::MemoryBlock answer;
        char piece[4096];

        // Reads until the first CRLF arrives, a read returns nothing, or ten seconds pass without
        // data; only the status line is needed.
        while (! answer.toString().contains ("\r\n") && socket.waitUntilReady (true, 10000) == 1)
        {
            const auto count = socket.read (piece, sizeof (piece), false);

            if (count <= 0)
                break;

            answer.append (piece, (size_t) count);
        }

        // Returns the status line alone, without its CRLF.
        return answer.toString().upToFirstOccurrenceOf ("\r\n", false, false);
    }

    std::vector<juce::MemoryBlock> archiveContents (const juce::File& archive)
    {
        // Element zero holds the archive's raw bytes, so a secret in stored or header data is
        // caught as well; one more block is added for each zip entry.
        std::vector<juce::MemoryBlock> contents (1);
        EXPECT_TRUE (archive.loadFileAsData (contents.front()));
        juce::ZipFile zip (archive);

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
            contents.emplace_back();

            // An entry that cannot be opened leaves an empty block instead of dropping its slot.
            if (in != nullptr)
                in->readIntoMemoryBlock (contents.back());
        }

        return contents;
    }

    bool holds (const std::vector<juce::MemoryBlock>& contents, const juce::String& secret)
    {
        const auto needle = secret.toStdString();

        return std::any_of (contents.begin(), contents.end(), [&needle] (const juce::MemoryBlock& block)
                            {
                                // A string_view over the block's bytes, which may include zeros,
                                // so no terminator is needed.
                                const std::string_view text (static_cast<const char*> (block.getData()), block.getSize());
                                return text.find (needle) != std::string_view::npos; });
    }

    TEST (Redaction, NoSecretReachesTheDiagnosticsArchive)
    {
        const auto standin = StandinService::fromEnvironment();
        ASSERT_TRUE (standin.has_value()) << "the stand-in service is not running: run this test through ctest (fixture \"standin\")";
        standin->trustCertificate();
        const auto scope = standin->newScope ("redaction");

        TemporaryRoot root;
        // An in-memory keychain holds any tokens the client stores during the test.
        platform::ScopedKeychainForTesting keychain (std::make_shared<platform::MemoryKeychain>());
        const auto prepared = platform::prepareEmulatedRoot (juce::File (build::macStandInsDir),
                                                             { standin->stateFolder().getChildFile ("installer-key.pub").loadFileAsString().trim() },
                                                             { standin->stateFolder().getChildFile ("codesign-key.pub").loadFileAsString().trim() });
        ASSERT_TRUE (prepared.wasOk()) << prepared.getErrorMessage();
        CapturedLog log;

        // Both ways of signing in.
        ApiClient client (scope.baseUrl());
        const auto login = post (client, "/auth/login", object ({ { "identifier", standinDemoEmail }, { "password", standinDemoPassword } }));
        ASSERT_EQ (login.error, "");
        const auto passwordToken = login.json["token"].toString();

        const auto challenge = post (client, "/auth/start", object ({ { "email", standinDemoEmail } }))
                                   .json["challenge_id"]
                                   .toString();
        const auto code = standin->codeFor (challenge);
        ASSERT_EQ (code.length(), 8);
        const auto verified = post (client, "/auth/verify", object ({ { "challenge_id", challenge }, { "code", code } }));
        ASSERT_EQ (verified.error, "");
        const auto codeToken = verified.json["token"].toString();
        // The code session becomes the client's session for the library, install and video
        // requests that follow.
        ASSERT_TRUE (client.acceptSession (verified.json).wasOk());

        // An installation through the install job.
        const auto installed = runInstallJob (client, installRequest (client, "tavrin-velmira"), {});
        // An English success message shows that the install job finished for a request that is not
        // Spanish.
        ASSERT_TRUE (installed.message.startsWith ("Plugin installed.")) << installed.message << installed.error;

        // A PLUS video: a grant of our own, and the video played through the
        // media source and the relay.
        const auto grant = post (client, "/club/plus/videos/" + juce::String (videoId) + "/access", object ({ { "kind", "video" } }));
        const auto mediaToken = grant.json["media_token"].toString();
        // A token of at least 16 characters shows the grant succeeded; otherwise the grant's error
        // is printed.
        ASSERT_GE (mediaToken.length(), 16) << grant.error;

        auto source = std::make_shared<plus::MediaSource> (scope.baseUrl(), videoId, false);
        ASSERT_TRUE (source->prepare().wasOk());
        // The relay serves ranges by calling the media source, and capturing the shared_ptr keeps
        // the source alive for as long as the callback exists.
        plus::MediaRelay relay (source->knownSize(), [source] (juce::int64 first, juce::int64 last)
                                { return source->fetch (first, last); });
        ASSERT_TRUE (relay.start().wasOk());
        // The path is kept so the test can check that the relay's path never reaches the archive.
        const auto relayPath = relay.localURL().getSubPath();
        EXPECT_EQ (readThroughRelay (relay.localURL()), "HTTP/1.1 206 Partial Content");
        relay.stop();

        // The export.
        DiagnosticsInput input;
        input.programVersion = "0.2.5";
        input.entries = installed.entries;
        juce::File archive;
        // The path of the written archive is returned through the last argument.
        const auto exported = exportDiagnostics (input, defaultDiagnosticsFolder(), false, archive);
        ASSERT_TRUE (exported.wasOk()) << exported.getErrorMessage();
        // The archive is unpacked once, then searched for both the expected lines and the secrets.
        const auto contents = archiveContents (archive);

        // The archive does hold the story, so the search below means something.
        for (const auto* told : { "sign-in with password for @tavrin.test: HTTP 200", "sign-in with e-mail code: HTTP 200", "sign-in: session kept", "/club/plus/videos/6b1f3c5e7a9d0b2c4e6f8a01/access 200", "installer tool /usr/bin/osascript exited 0", "install-records/tavrin-velmira.json" })
            EXPECT_TRUE (holds (contents, told)) << told;

        // The first path segment of the relay URL counts as the secret. The e-mail address is
        // treated as a secret too, while the expected sign-in line keeps only what follows the at
        // sign.
        const std::pair<const char*, juce::String> secrets[] {
            { "the password session's token", passwordToken },
            { "the code session's token", codeToken },
            { "the password", standinDemoPassword },
            { "the e-mail code", code },
            { "a media token", mediaToken },
            { "the relay path", relayPath.trimCharactersAtStart ("/").upToFirstOccurrenceOf ("/", false, false) },
            { "the e-mail address", standinDemoEmail },
        };

        for (const auto& [what, secret] : secrets)
        {
            // A secret shorter than eight characters fails the test outright, since a short string
            // could turn up in the archive by chance.
            ASSERT_GE (secret.length(), 8) << what;
            EXPECT_FALSE (holds (contents, secret)) << what << " is in the archive";
        }
    }
} // namespace
} // namespace kvl::test
