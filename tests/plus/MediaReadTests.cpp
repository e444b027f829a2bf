// Ranged media reads and the media source against the stand-in service's
// PLUS endpoints (its real videos behind short-lived grants) and its faults.

#include "platform/MemoryKeychain.h"
#include "plus/MediaSource.h"
#include "plus/ThumbnailCheck.h"
#include "plus/VideoCatalog.h"
#include "tests/net/NetTestSupport.h"
#include "tests/standin/StandinService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace std::chrono_literals;
using kvl::ApiClient;
using kvl::plus::Access;
using kvl::plus::MediaChunk;
using kvl::plus::MediaSource;

namespace
{
// The service's real videos (tools/standin-service/PlusShelf.cpp).
const juce::String longVideo = "6b1f3c5e7a9d0b2c4e6f8a02"; // 30 s, several MiB
// Both IDs name files under KVL_STANDIN_PLUS_MEDIA_DIR, which videoFile opens so that served bytes
// can be compared with the files on disk.
const juce::String shortVideo = "6b1f3c5e7a9d0b2c4e6f8a01";

// Builds expected messages from UTF-8 byte escapes.
juce::String u (const char* text) { return juce::String::fromUTF8 (text); }

// The Spanish messages readRange returns; the English forms are written as plain literals in the
// cases below.
const auto connectionMessage = u ("No se pudo conectar con la biblioteca PLUS. Comprueba tu conexi\xc3\xb3n y reintenta.");
// The literal is split after \xad because the next letter, d, is a hex digit and would otherwise
// be read as part of the escape.
const auto seekingMessage = u ("El servidor no permite avanzar por el v\xc3\xad"
                               "deo. Comprueba HTTP Range en el hosting.");
const auto incompatibleMessage = u ("El servidor devolvi\xc3\xb3 una respuesta de v\xc3\xad"
                                    "deo incompatible.");
const auto expiredMessage = u ("El permiso temporal del v\xc3\xad"
                               "deo ha caducado. Reintenta la reproducci\xc3\xb3n.");

// Reads count bytes from first directly off the file on disk, the reference each served chunk is
// compared with. count is cast to int, so it must fit in one.
std::vector<char> fileBytes (const juce::File& file, juce::int64 first, juce::int64 count)
{
    std::vector<char> bytes ((size_t) count);
    juce::FileInputStream input (file);
    EXPECT_TRUE (input.openedOk() && input.setPosition (first));
    EXPECT_EQ (input.read (bytes.data(), (int) count), (int) count);
    return bytes;
}

// SetUp gives each test a fresh scope on the service. Faults set with setPlus and the counters
// read with plusRequests belong to that scope. keychain is passed to keychainGuard, which lives as
// long as the fixture, and PreparationFailures makes its copy operation fail.
class MediaReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // When the environment describes no running service, every test fails here at set-up
        // instead of running against nothing.
        ASSERT_TRUE (standin.has_value()) << "the standin fixture is not running";
        standin->trustCertificate();
        scope.emplace (standin->newScope ("plus-media"));
    }

    /** Stores a session of the account for the scope's base URL, as the
        main view's sign-in does. */
    void signIn (const char* user = kvl::test::standinDemoUser, const char* password = kvl::test::standinDemoPassword)
    {
        // Gets a token from the service, then has ApiClient accept it with an expiry an hour
        // ahead. This stores the session that grantFor and MediaSource later restore.
        const auto token = standin->signIn (user, password);
        ASSERT_TRUE (token.isNotEmpty());

        ApiClient client (scope->baseUrl());
        ASSERT_TRUE (client.acceptSession (kvl::object ({ { "token", token }, { "expires_at", juce::Time::currentTimeMillis() / 1000 + 3600 } })).wasOk());
    }

    /** A grant straight from the service. */
    Access grantFor (const juce::String& videoId, const juce::String& kind = "video")
    {
        // Restores the session stored by signIn and calls the access endpoint directly, without
        // going through MediaSource. The grant is judged against the local clock.
        ApiClient client (scope->baseUrl());
        EXPECT_TRUE (client.restoreSession (ApiClient::SessionPolicy::KeepStored).wasOk());
        const auto answer = client.request ("POST", "/club/plus/videos/" + videoId + "/access", kvl::object ({ { "kind", kind } }), ApiClient::SessionPolicy::KeepStored);
        Access grant;
        EXPECT_TRUE (kvl::plus::parseAccess (answer.json, grant, juce::Time::currentTimeMillis() / 1000).wasOk()) << answer.error;
        return grant;
    }

    juce::File videoFile (const juce::String& id, const char* extension = ".mp4") const
    {
        return juce::File (KVL_STANDIN_PLUS_MEDIA_DIR).getChildFile (id + extension);
    }

    // Reads through readRange at the scope's base URL; spanish chooses the language of any error
    // message.
    MediaChunk read (const Access& grant, juce::int64 first, juce::int64 last, bool spanish = true) const
    {
        return kvl::plus::readRange (scope->baseUrl(), grant, first, last, spanish);
    }

    // Empty when the environment does not describe a running service, which SetUp then reports.
    std::optional<kvl::test::StandinService> standin = kvl::test::StandinService::fromEnvironment();
    std::optional<kvl::test::StandinScope> scope;
    std::shared_ptr<kvl::platform::MemoryKeychain> keychain = std::make_shared<kvl::platform::MemoryKeychain>();
    kvl::platform::ScopedKeychainForTesting keychainGuard { keychain };
};
} // namespace

// Compares each served range with the same bytes read from disk. The ranges are single bytes at
// the start and in the middle, a full largestMediaRead at 0 and at an odd offset, and the last ten
// bytes. last is inclusive, so the byte count is last - first + 1.
TEST_F (MediaReadTest, ReadsExactlyTheRequestedBytes)
{
    signIn();
    const auto grant = grantFor (longVideo);
    const auto file = videoFile (longVideo);
    ASSERT_EQ (grant.size, file.getSize());
    // The file must be longer than two full reads, so that a full read starting at offset 12345
    // stays inside it.
    ASSERT_GT (grant.size, 2 * kvl::plus::largestMediaRead);

    const std::pair<juce::int64, juce::int64> ranges[] {
        { 0, 0 },
        { 1000, 1000 },
        { 0, kvl::plus::largestMediaRead - 1 },
        { 12345, 12345 + kvl::plus::largestMediaRead - 1 },
        { grant.size - 10, grant.size - 1 },
    };

    for (const auto& [first, last] : ranges)
    {
        const auto chunk = read (grant, first, last);
        EXPECT_EQ (chunk.error, "") << first << "-" << last;
        EXPECT_FALSE (chunk.expired);
        EXPECT_TRUE (chunk.bytes == fileBytes (file, first, last - first + 1)) << first << "-" << last;
    }
}

TEST_F (MediaReadTest, BadRequestsAreRefusedWithoutARequest)
{
    signIn();
    const auto grant = grantFor (shortVideo);
    auto badToken = grant;
    badToken.token = grant.token.toUpperCase();

    // The media counter must not move, because every case below is refused before any request is
    // sent.
    const auto before = scope->plusRequests().media;

    // The cases are an http base URL, a non-HTTP scheme, an uppercase token, an empty grant, a
    // negative first byte, last before first, last equal to size (one past the end), and a range
    // of largestMediaRead + 1 bytes.
    const std::tuple<juce::String, Access, juce::int64, juce::int64> cases[] {
        { scope->baseUrl().replace ("https://", "http://"), grant, 0, 0 },
        { "ftp://127.0.0.1/x", grant, 0, 0 },
        { scope->baseUrl(), badToken, 0, 0 },
        { scope->baseUrl(), Access(), 0, 0 },
        { scope->baseUrl(), grant, -1, 0 },
        { scope->baseUrl(), grant, 10, 9 },
        { scope->baseUrl(), grant, 0, grant.size },
        { scope->baseUrl(), grant, 0, kvl::plus::largestMediaRead },
    };

    for (const auto& [baseUrl, access, first, last] : cases)
    {
        const auto chunk = kvl::plus::readRange (baseUrl, access, first, last, true);
        EXPECT_EQ (chunk.error, "Invalid media request") << baseUrl << " " << first << "-" << last;
        EXPECT_TRUE (chunk.bytes.empty());
        EXPECT_FALSE (chunk.expired);
    }

    EXPECT_EQ (scope->plusRequests().media, before);

    // The edges themselves are fine, and a base URL may end in slashes.
    EXPECT_EQ (kvl::plus::readRange (scope->baseUrl() + "//", grant, grant.size - 1, grant.size - 1, true).bytes.size(), 1u);
}

TEST_F (MediaReadTest, EveryWayTheMediaEndpointFails)
{
    signIn();
    const auto grant = grantFor (longVideo);

    struct Case
    {
        const char* fault;
        juce::String spanish;
        const char* english;
        bool expired;
    };

    // Each fault set on the media endpoint, with its expected message in both languages. Only the
    // expired fault sets the expired flag; the others simply fail the read with empty bytes.
    const Case cases[] {
        { "range_ignored", seekingMessage, "The server does not support video seeking. Check HTTP Range on the hosting.", false },
        { "wrong_total", incompatibleMessage, "The server returned an incompatible video response.", false },
        { "wrong_type", incompatibleMessage, "The server returned an incompatible video response.", false },
        { "close_early", connectionMessage, "Could not connect to the PLUS library. Check your connection and try again.", false },
        { "expired", expiredMessage, "Video access has expired. Try playing again.", true },
        { "rest_no_route", u ("El servidor a\xc3\xban no tiene la API de v\xc3\xad"
                              "deos. Actualiza KVL Club PLUS Videos a 0.2.0 y pulsa Actualizar."),
          "The video API is missing on the server. Update KVL Club PLUS Videos to 0.2.0 and refresh.",
          false },
        { "pilot_forbidden", u ("Esta cuenta no est\xc3\xa1 autorizada para el piloto de v\xc3\xad"
                                "deos PLUS."),
          "This account is not authorised for the PLUS video pilot.",
          false },
        { "plus_dependencies_unavailable", u ("La API de v\xc3\xad"
                                              "deos est\xc3\xa1 instalada, pero falta activar KVL Center API o KVL Club Pilot Add-on en WordPress."),
          "The video API is installed, but KVL Center API or KVL Club Pilot Add-on is inactive in WordPress.",
          false },
        { "unsupported_media", u ("Formato de v\xc3\xad"
                                  "deo incompatible. Utiliza MP4 H.264/AAC; H.265 requiere soporte del sistema."),
          "Unsupported video format. Use MP4 H.264/AAC; H.265 requires system support.",
          false },
        { "rate_limited", u ("Espera unos segundos y vuelve a intentarlo."), "Wait a few seconds and try again.", false },
        { "unavailable", u ("El servidor de v\xc3\xad"
                            "deos PLUS no est\xc3\xa1 disponible. Reintenta m\xc3\xa1s tarde."),
          "The PLUS video server is unavailable. Try again later.",
          false },
    };

    for (const auto& c : cases)
    {
        // The fault stays set while both languages are read, so each fault is hit twice in a row.
        ASSERT_TRUE (scope->setPlus ("media", c.fault).wasOk()) << c.fault;

        for (const auto spanish : { true, false })
        {
            // A 65536-byte range starting at byte 100, well inside the long video.
            const auto chunk = read (grant, 100, 100 + 65535, spanish);
            EXPECT_EQ (chunk.error, spanish ? c.spanish : u (c.english)) << c.fault;
            EXPECT_EQ (chunk.expired, c.expired) << c.fault;
            EXPECT_TRUE (chunk.bytes.empty()) << c.fault;
        }
    }

    // With the endpoint back to normal, the same grant reads without error again.
    ASSERT_TRUE (scope->setPlus ("media", "normal").wasOk());
    EXPECT_EQ (read (grant, 100, 100 + 65535).error, "");

    // A range past the end of the file (the grant says more than there is).
    auto larger = grant;
    // Raising the grant's size lets a range start at the real end of the file. The server cannot
    // serve that range, and the read ends with the connection message.
    larger.size = grant.size + 10;
    EXPECT_EQ (read (larger, grant.size, grant.size + 5).error, connectionMessage);
}

TEST_F (MediaReadTest, AStallAfterTheHeadersEndsAfterAbout20Seconds)
{
    signIn();
    const auto grant = grantFor (shortVideo);
    ASSERT_TRUE (scope->setPlus ("media", "stall").wasOk());

    MediaChunk chunk;
    // Times the whole read. A stall after the headers must end with the connection message in no
    // less than 19 s and under 25 s, which bounds the read timeout from both sides.
    const auto ms = kvl::test::millisecondsTaken ([&]
                                                  { chunk = read (grant, 0, 1023); });

    EXPECT_EQ (chunk.error, connectionMessage);
    EXPECT_GE (ms, 19000.0);
    EXPECT_LT (ms, 25000.0);
}

TEST_F (MediaReadTest, TheRequestCarriesExactlyTheHeaderBlock)
{
    // A server of the test's own, which records the request as it came.
    kvl::test::ScopedEnvironment trust ("SSL_CERT_FILE", kvl::test::testPki().caFile.getFullPathName().toRawUTF8());
    // A local TLS server whose certificate is trusted through SSL_CERT_FILE while the
    // ScopedEnvironment lives.
    kvl::test::TestServer server;
    server.routes().Get ("/api/club/plus/media", [] (const httplib::Request&, httplib::Response& response)
                         {
                             // The server library cuts the range out of the content itself.
                             std::string content;

                             // 100 bytes cycling through a to z, so bytes 5 to 9 are "fghij".
                             for (int i = 0; i < 100; ++i)
                                 content.push_back ((char) ('a' + i % 26));

                             // The content type has a space before its semicolon and a quoted
                             // parameter after it, and readRange still accepts it.
                             response.set_content (content, "video/mp4 ; codecs=\"avc1\""); });
    server.start();

    Access grant;
    grant.token = juce::String::repeatedString ("0123456789abcdef", 4);
    grant.contentType = "video/mp4";
    grant.size = 100;

    // The base URL ends in /api/, and the media path club/plus/media is joined onto it.
    const auto chunk = kvl::plus::readRange (server.url ("/api/"), grant, 5, 9, true);

    // A parameter after the content type is fine.
    EXPECT_EQ (chunk.error, "");
    EXPECT_EQ (std::string (chunk.bytes.begin(), chunk.bytes.end()), "fghij");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].target, "/api/club/plus/media");

    // Returns a header's value only when it appears exactly once. A missing or repeated header
    // yields a text that fails every comparison below.
    const auto header = [&requests] (const char* name)
    { return requests[0].headers.count (name) == 1 ? requests[0].headers.find (name)->second : std::string ("(missing or repeated)"); };

    EXPECT_EQ (header ("Authorization"), "KVLMedia " + grant.token.toStdString());
    EXPECT_EQ (header ("Range"), "bytes=5-9");
    EXPECT_EQ (header ("Accept"), "video/mp4");
    EXPECT_EQ (header ("Cache-Control"), "no-store");
    EXPECT_EQ (header ("Accept-Encoding"), "identity");

    // The sorted names must be exactly these six, so the request carries no other header.
    auto names = requests[0].headerNames();
    std::sort (names.begin(), names.end());
    EXPECT_EQ (names, (std::vector<std::string> { "Accept", "Accept-Encoding", "Authorization", "Cache-Control", "Host", "Range" }));
}

TEST_F (MediaReadTest, ARangeAnswerFloodedWithHeadersIsIncompatible)
{
    kvl::test::ScopedEnvironment trust ("SSL_CERT_FILE", kvl::test::testPki().caFile.getFullPathName().toRawUTF8());
    kvl::test::TestServer server;
    server.routes().Get ("/api/club/plus/media", [] (const httplib::Request&, httplib::Response& response)
                         {
                             // 1000 repeated headers on an otherwise valid 100-byte answer.
                             // readRange reports this as an incompatible response in both
                             // languages.
                             for (int i = 0; i < 1000; ++i)
                                 response.headers.emplace ("X-Repeat", "v");

                             response.set_content (std::string (100, 'x'), "video/mp4"); });
    server.start();

    Access grant;
    grant.token = juce::String::repeatedString ("0123456789abcdef", 4);
    grant.contentType = "video/mp4";
    grant.size = 100;

    EXPECT_EQ (kvl::plus::readRange (server.url ("/api/"), grant, 0, 9, true).error, incompatibleMessage);
    EXPECT_EQ (kvl::plus::readRange (server.url ("/api/"), grant, 0, 9, false).error, "The server returned an incompatible video response.");
}

TEST_F (MediaReadTest, TheLargestValidCatalogueIsTakenWhole)
{
    using Limits = kvl::plus::CatalogueLimits;
    signIn();
    // The service's largest catalogue, in which every limit is reached at once.
    ASSERT_TRUE (scope->setPlus ("catalogue", "largest").wasOk());

    ApiClient client (scope->baseUrl());
    ASSERT_TRUE (client.restoreSession (ApiClient::SessionPolicy::ManageStored).wasOk());
    const auto response = client.request ("GET", "/club/plus/videos", juce::var(), ApiClient::SessionPolicy::ManageStored);
    ASSERT_EQ (response.error, "");

    std::vector<kvl::plus::Video> videos;
    ASSERT_TRUE (kvl::plus::parseCatalog (response.json, videos).wasOk());
    // The catalogue holds exactly the video limit, and the first and last entries each reach every
    // length limit.
    ASSERT_EQ (videos.size(), (size_t) Limits::videos);

    for (const auto& video : { videos.front(), videos.back() })
    {
        EXPECT_EQ (video.title.length(), Limits::titleLength);
        EXPECT_EQ (video.description.length(), Limits::descriptionLength);
        EXPECT_EQ (video.preferredCodec.length(), Limits::codecLength);
        ASSERT_EQ (video.categories.size(), Limits::categories);
        EXPECT_EQ (video.categories[0].length(), Limits::categoryLength);
    }

    // Every character took its longest form: the answer was far above 1 MiB.
    EXPECT_GT (juce::JSON::toString (response.json, true).getNumBytesAsUTF8(), (size_t) 30000000);
}

TEST_F (MediaReadTest, AThumbnailGrantReadsAJpegThatPassesTheScreening)
{
    signIn();
    // Asking for kind thumbnail yields a JPEG grant. Reading 0 to size - 1 fetches the whole file,
    // which must match the .jpg on disk and pass safeThumbnail.
    const auto grant = grantFor (shortVideo, "thumbnail");
    EXPECT_EQ (grant.contentType, "image/jpeg");
    EXPECT_EQ (grant.codec, "jpeg");

    const auto chunk = read (grant, 0, grant.size - 1);
    ASSERT_EQ (chunk.error, "");
    EXPECT_TRUE (chunk.bytes == fileBytes (videoFile (shortVideo, ".jpg"), 0, grant.size));
    EXPECT_TRUE (kvl::plus::safeThumbnail (chunk.bytes));
}

//==============================================================================
TEST_F (MediaReadTest, SourceServesTheWholeVideoInRanges)
{
    signIn();
    // A new source reports size 0. prepare obtains a grant and takes knownSize from it.
    MediaSource source (scope->baseUrl(), longVideo, true);
    EXPECT_EQ (source.knownSize(), 0);
    ASSERT_TRUE (source.prepare().wasOk());

    const auto file = videoFile (longVideo);
    ASSERT_EQ (source.knownSize(), file.getSize());
    EXPECT_TRUE (source.probe().wasOk());

    juce::MemoryBlock whole;

    // Walks the file in full reads, clipping the last one at the end, and appends each chunk. The
    // joined bytes must equal the file exactly.
    for (juce::int64 first = 0; first < source.knownSize(); first += kvl::plus::largestMediaRead)
    {
        const auto chunk = source.fetch (first, std::min (first + kvl::plus::largestMediaRead, source.knownSize()) - 1);
        ASSERT_EQ (chunk.error, "");
        whole.append (chunk.bytes.data(), chunk.bytes.size());
    }

    juce::MemoryBlock expected;
    ASSERT_TRUE (file.loadFileAsData (expected));
    EXPECT_TRUE (whole == expected);

    // One grant served every read.
    EXPECT_EQ (scope->plusRequests().access, 1);
}

TEST_F (MediaReadTest, PreparationFailures)
{
    // Nobody is signed in yet, so the ID error shows that the ID is checked before the session.
    MediaSource badId (scope->baseUrl(), longVideo.toUpperCase(), true);
    EXPECT_EQ (badId.prepare().getErrorMessage(), "Invalid video ID");

    // Nothing is stored in this test's keychain yet, so prepare asks the user to sign in again.
    MediaSource signedOut (scope->baseUrl(), longVideo, true);
    EXPECT_EQ (signedOut.prepare().getErrorMessage(), u ("Vuelve a iniciar sesi\xc3\xb3n para ver PLUS."));

    // A failing keychain is reported as such.
    keychain->failWith (kvl::platform::MemoryKeychain::Operation::copy, -25308);
    // The keychain's code is passed through into the message unchanged.
    EXPECT_EQ (signedOut.prepare().getErrorMessage(), "Keychain: -25308");
    // A code of 0 lets the later sign-ins and prepares go through.
    keychain->failWith (kvl::platform::MemoryKeychain::Operation::copy, 0);

    // A club account without PLUS access. The message is in English because this source was made
    // with spanish set to false.
    signIn ("clubber", "club-member");
    MediaSource clubOnly (scope->baseUrl(), longVideo, false);
    EXPECT_EQ (clubOnly.prepare().getErrorMessage(), "Your account does not have access to PLUS videos.");

    signIn();
    // A well-formed ID that the service does not know.
    MediaSource unknown (scope->baseUrl(), "00000000000000000000dead", false);
    EXPECT_EQ (unknown.prepare().getErrorMessage(), "This video does not exist, has been removed or is no longer published.");

    // Faults on the access endpoint, each with its Spanish message. A thumbnail grant sent in
    // answer to a video request is refused as an invalid response. Every failure leaves knownSize
    // at 0.
    const std::pair<const char*, juce::String> accessFaults[] {
        { "thumbnail_grant", u ("La respuesta de v\xc3\xad"
                                "deo no es v\xc3\xa1lida.") },
        { "rest_no_route", u ("El servidor a\xc3\xban no tiene la API de v\xc3\xad"
                              "deos. Actualiza KVL Club PLUS Videos a 0.2.0 y pulsa Actualizar.") },
        { "plus_dependencies_unavailable", u ("La API de v\xc3\xad"
                                              "deos est\xc3\xa1 instalada, pero falta activar KVL Center API o KVL Club Pilot Add-on en WordPress.") },
        { "rate_limited", u ("Espera unos segundos y vuelve a intentarlo.") },
    };

    for (const auto& [fault, message] : accessFaults)
    {
        ASSERT_TRUE (scope->setPlus ("access", fault).wasOk());
        MediaSource source (scope->baseUrl(), longVideo, true);
        EXPECT_EQ (source.prepare().getErrorMessage(), message) << fault;
        EXPECT_EQ (source.knownSize(), 0) << fault;
    }
}

TEST_F (MediaReadTest, TheSourcesOwnMessagesFollowTheLanguage)
{
    struct Case
    {
        bool spanish;
        juce::String signedOut, notAVideo, changed;
    };

    const Case cases[] {
        { true, u ("Vuelve a iniciar sesi\xc3\xb3n para ver PLUS."), u ("La respuesta de v\xc3\xad"
                                                                        "deo no es v\xc3\xa1lida."),
          u ("El v\xc3\xad"
             "deo ha cambiado. Vuelve a abrirlo.") },
        { false, "Sign in again to watch PLUS.", "The video response is not valid.", "The video has changed. Open it again." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.spanish ? "Spanish" : "English");
        ASSERT_TRUE (scope->setPlus ("access", "normal").wasOk());
        // Forgets any stored session, so the first prepare in each language reaches the signed-out
        // message.
        ASSERT_TRUE (ApiClient (scope->baseUrl()).forgetSession().wasOk());
        EXPECT_EQ (MediaSource (scope->baseUrl(), longVideo, c.spanish).prepare().getErrorMessage(), c.signedOut);

        signIn();
        MediaSource source (scope->baseUrl(), longVideo, c.spanish);
        ASSERT_TRUE (source.prepare().wasOk());

        // renew reports, in the source's language, a grant of another size as a changed video and
        // a thumbnail grant as an invalid video response.
        ASSERT_TRUE (scope->setPlus ("access", "other_size").wasOk());
        EXPECT_EQ (source.renew().getErrorMessage(), c.changed);

        ASSERT_TRUE (scope->setPlus ("access", "thumbnail_grant").wasOk());
        EXPECT_EQ (source.renew().getErrorMessage(), c.notAVideo);
    }
}

TEST_F (MediaReadTest, ARenewalOfAnotherSizeKeepsTheOldGrant)
{
    signIn();
    MediaSource source (scope->baseUrl(), shortVideo, true);
    ASSERT_TRUE (source.prepare().wasOk());
    const auto size = source.knownSize();

    ASSERT_TRUE (scope->setPlus ("access", "other_size").wasOk());
    EXPECT_EQ (source.renew().getErrorMessage(), u ("El v\xc3\xad"
                                                    "deo ha cambiado. Vuelve a abrirlo."));
    EXPECT_EQ (source.knownSize(), size);

    // The old grant still reads.
    const auto before = scope->plusRequests().access;
    const auto chunk = source.fetch (0, 99);
    EXPECT_EQ (chunk.error, "");
    EXPECT_EQ (chunk.bytes.size(), 100u);
    EXPECT_EQ (scope->plusRequests().access, before);
}

TEST_F (MediaReadTest, AnExpiredGrantIsRenewedOnceAndTheReadRetriedOnce)
{
    signIn();
    MediaSource source (scope->baseUrl(), shortVideo, false);
    ASSERT_TRUE (source.prepare().wasOk());

    // All issued grants are expired. The next fetch fails once, renews with one access request and
    // retries, which makes two media requests in all.
    ASSERT_TRUE (scope->expirePlusGrants().wasOk());
    auto before = scope->plusRequests();
    auto chunk = source.fetch (0, 999);
    EXPECT_EQ (chunk.error, "");
    EXPECT_EQ (chunk.bytes.size(), 1000u);
    EXPECT_EQ (scope->plusRequests().access, before.access + 1);
    EXPECT_EQ (scope->plusRequests().media, before.media + 2);

    // Expired again on the retry: the second failure goes to the caller.
    ASSERT_TRUE (scope->setPlus ("media", "expired").wasOk());
    before = scope->plusRequests();
    chunk = source.fetch (0, 999);
    EXPECT_EQ (chunk.error, "Video access has expired. Try playing again.");
    EXPECT_TRUE (chunk.expired);
    EXPECT_EQ (scope->plusRequests().access, before.access + 1);
    EXPECT_EQ (scope->plusRequests().media, before.media + 2);
    // With the media endpoint still answering expired, probe fails as well.
    EXPECT_FALSE (source.probe().wasOk());
}

TEST_F (MediaReadTest, ThreadsFailingTogetherOnAnExpiredGrantRenewItOnce)
{
    signIn();
    // Held by shared_ptr so each thread keeps the source alive. The four reads ask for disjoint
    // 1000-byte ranges.
    auto source = std::make_shared<MediaSource> (scope->baseUrl(), longVideo, true);
    ASSERT_TRUE (source->prepare().wasOk());

    ASSERT_TRUE (scope->expirePlusGrants().wasOk());
    const auto before = scope->plusRequests().access;

    std::vector<MediaChunk> chunks (4);
    std::vector<std::thread> threads;

    for (size_t i = 0; i < chunks.size(); ++i)
        threads.emplace_back ([&chunks, source, i]
                              { chunks[i] = source->fetch ((juce::int64) i * 1000, (juce::int64) i * 1000 + 999); });

    for (auto& thread : threads)
        thread.join();

    for (const auto& chunk : chunks)
    {
        EXPECT_EQ (chunk.error, "");
        EXPECT_EQ (chunk.bytes.size(), 1000u);
    }

    // Four threads hit the expired grant together, yet only one access request is made, so the
    // renewal is shared among them.
    EXPECT_EQ (scope->plusRequests().access, before + 1);
}

//==============================================================================
TEST_F (MediaReadTest, GrantsAreJudgedOnTheServicesClock)
{
    signIn();

    // The service's clock against ours: ahead or behind by more than a
    // grant lasts.
    for (const juce::int64 skew : { 600, -600, 86400 })
    {
        SCOPED_TRACE (skew);
        // The scope is reset before the clock is advanced, so the skews do not add up across
        // iterations.
        ASSERT_TRUE (scope->reset().wasOk());
        ASSERT_TRUE (scope->advanceClock (skew).wasOk());

        MediaSource source (scope->baseUrl(), shortVideo, true);
        ASSERT_TRUE (source.prepare().wasOk());
        const auto before = scope->plusRequests().access;

        for (juce::int64 first = 0; first < 5000; first += 1000)
        {
            const auto chunk = source.fetch (first, first + 999);
            EXPECT_EQ (chunk.error, "");
            EXPECT_EQ (chunk.bytes.size(), 1000u);
        }

        // Nothing looked expired or about to expire on the service's clock.
        EXPECT_EQ (scope->plusRequests().access, before);
    }
}

TEST_F (MediaReadTest, ShortGrantsAreRenewedAtMostOnceASecond)
{
    signIn();
    // The service now issues grants too short to be used, which forces renewals on the reads
    // below.
    ASSERT_TRUE (scope->setPlus ("access", "short_lived").wasOk());

    MediaSource source (scope->baseUrl(), longVideo, true);
    ASSERT_TRUE (source.prepare().wasOk());
    const auto before = scope->plusRequests().access;

    int reads = 0;
    const auto started = std::chrono::steady_clock::now();

    // Enough reads for one renewal per read to show, over more than two
    // seconds, however slow the build.
    while ((reads < 20 || std::chrono::steady_clock::now() - started < 2500ms) && std::chrono::steady_clock::now() - started < 60s)
    {
        // Each read moves 1000 bytes further into the video.
        const auto chunk = source.fetch (reads * 1000, reads * 1000 + 999);
        ASSERT_EQ (chunk.error, "");
        ++reads;
    }

    // The bound allows one renewal per started second plus one; for example, 2.6 s of reads allows
    // at most 4 renewals.
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const auto renewals = scope->plusRequests().access - before;
    EXPECT_GE (reads, 20);
    EXPECT_GE (renewals, 1);
    EXPECT_LE (renewals, (int) std::ceil (seconds) + 1) << reads << " reads";
}

TEST_F (MediaReadTest, AServiceThatKeepsIssuingShortGrantsIsNamedInTheFailure)
{
    signIn();
    // Grants are always short and every media read answers expired, so fetch gives up with expired
    // set and a message, in the source's language, naming the short grants.
    ASSERT_TRUE (scope->setPlus ("access", "short_lived").wasOk());
    ASSERT_TRUE (scope->setPlus ("media", "expired").wasOk());

    const std::pair<bool, juce::String> cases[] {
        { true, u ("El servicio PLUS sigue emitiendo permisos de v\xc3\xad"
                   "deo de menos de 20 segundos, que caducan antes de poder usarse; se renuevan como mucho una vez por segundo. Reintenta m\xc3\xa1s tarde.") },
        { false, "The PLUS service keeps issuing video grants shorter than 20 seconds that expire before they can be used; "
                 "they are renewed at most once a second. Try again later." },
    };

    for (const auto& [spanish, message] : cases)
    {
        MediaSource source (scope->baseUrl(), shortVideo, spanish);
        ASSERT_TRUE (source.prepare().wasOk());

        const auto chunk = source.fetch (0, 999);
        EXPECT_EQ (chunk.error, message);
        EXPECT_TRUE (chunk.expired);
    }
}
