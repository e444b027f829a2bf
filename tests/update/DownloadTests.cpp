/*
 * Tests the installer download against a local server with one route per mode under
 * "/<mode>/<filename>". Every route serves the same 200000 random bytes, either whole or chunked,
 * cut, padded, altered, redirected or stalled. Each Release from releaseFor signs the exact size
 * and SHA-256 of those bytes, so every failure comes from what the route serves. The download
 * helper records the progress fractions and sets progressed, which one cancellation case reads.
 * Tests check the returned message, that no ".partial" sibling remains, and whether an earlier
 * installer at the target survives.
 */
#include "platform/Locations.h"
#include "tests/support/TemporaryRoot.h"
#include "tests/update/LoopbackServer.h"
#include "update/AppUpdater.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

namespace
{
using namespace kvl::test::update;

juce::String message (const char* utf8) { return juce::String::fromUTF8 (utf8); }

// Turns a Result into "ok" or its error message, so one comparison checks both.
juce::String messageOf (const juce::Result& result)
{
    return result.wasOk() ? juce::String ("ok") : result.getErrorMessage();
}

const juce::String filename ("KVL-Software-Center-1.3.0.pkg");

// The fixed seed makes every run serve identical bytes, and content is built once per fixture, so
// the routes and releaseFor see the same data.
std::string installerBytes()
{
    // Several reads long, and not a whole number of them.
    juce::Random random (42);
    std::string bytes (200000, '\0');

    for (auto& b : bytes)
        b = static_cast<char> (random.nextInt (256));

    return bytes;
}

class UpdateDownload : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A server still holding a connection open lets go now.
        for (auto* hold : { &oneMoreHold, &headersHold, &midwayHold })
            hold->release();
    }

    // Signs exactly what the routes hold: 200000 bytes and their SHA-256. The URL names the route
    // for mode, so "announced" gives "/announced/KVL-Software-Center-1.3.0.pkg".
    kvl::update::Release releaseFor (const juce::String& mode) const
    {
        kvl::update::Release release;
        release.version = "1.3.0";
        release.url = server.url ("/" + mode + "/" + filename);
        release.filename = filename;
        release.sizeBytes = static_cast<juce::int64> (content.size());
        release.sha256 = juce::SHA256 (content.data(), content.size()).toHexString();
        return release;
    }

    // Clears the recorded progress first, because some tests call this several times on one
    // fixture. Passes true as the last argument, like the check tests, so the loopback http URL is
    // accepted.
    juce::Result download (const kvl::update::Release& release, std::function<bool()> cancelled = {})
    {
        progress.clear();
        progressed = false;
        return kvl::update::download (
            release, target, [this] (double fraction)
            {
                progress.push_back (fraction);
                progressed = true; },
            std::move (cancelled),
            true);
    }

    // Where the download writes before the result is verified; tests check this file is gone after
    // both success and failure.
    juce::File partial() const { return target.getSiblingFile (filename + ".partial"); }

    // root is declared before target, so it is already constructed when target is computed from
    // userLibrary().
    kvl::test::TemporaryRoot root;
    juce::File target = kvl::platform::userLibrary().getChildFile ("KVL Software Center/Updates").getChildFile (filename);
    std::string content = installerBytes();
    std::vector<double> progress;
    // Set by the progress callback and read by the cancellation case that stops after the first
    // progress report.
    std::atomic<bool> progressed { false };

    ServerHold oneMoreHold, headersHold, midwayHold;

    // Declared last, so it is destroyed first, while the content and holds that its handlers reach
    // through this still exist.
    LoopbackServer server { [this] (httplib::Server& http)
                            {
                                const auto route = [&http] (const std::string& mode, httplib::Server::Handler handler)
                                { http.Get ("/" + mode + "/" + filename.toStdString(), std::move (handler)); };

                                // Builds a handler that announces a length, then serves body from
                                // each requested offset, writing at most the requested length. If
                                // the announced length exceeds the body, the provider returns
                                // false at body.size(). For example, "cut" stops at 100000 of an
                                // announced 200000 bytes.
                                const auto fixed = [this] (std::string body, size_t announced)
                                {
                                    return [body, announced] (const httplib::Request&, httplib::Response& response)
                                    {
                                        response.set_content_provider (announced, "application/octet-stream", [body] (size_t offset, size_t length, httplib::DataSink& sink)
                                                                       {
                                                                               // A body shorter than announced is cut off.
                                                                               if (offset >= body.size())
                                                                                   return false;

                                                                               sink.write (body.data() + offset, std::min (length, body.size() - offset));
                                                                               return true; });
                                    };
                                };

                                // Serves body with no Content-Length, in chunks of at most 50000
                                // bytes, and calls done() once the offset passes the end. 200000
                                // bytes go out as four chunks.
                                const auto chunked = [] (std::string body)
                                {
                                    return [body] (const httplib::Request&, httplib::Response& response)
                                    {
                                        response.set_chunked_content_provider ("application/octet-stream", [body] (size_t offset, httplib::DataSink& sink)
                                                                               {
                                                                                       if (offset >= body.size())
                                                                                       {
                                                                                           sink.done();
                                                                                           return true;
                                                                                       }

                                                                                       sink.write (body.data() + offset, std::min<size_t> (50000, body.size() - offset));
                                                                                       return true; });
                                    };
                                };

                                auto altered = content;
                                // Flips the lowest bit of byte 1000, which keeps the size and
                                // changes the digest.
                                altered[1000] ^= 1;

                                route ("announced", fixed (content, content.size()));
                                route ("unannounced", chunked (content));
                                // One byte short with no announced length, so only a count of the
                                // bytes received can notice.
                                route ("short", chunked (content.substr (1)));
                                route ("cut", fixed (content.substr (0, 100000), content.size()));
                                // Announces 200001 bytes against the signed 200000, so the length
                                // in the headers alone disagrees.
                                route ("announced-longer", fixed (content + "x", content.size() + 1));
                                route ("announced-shorter", fixed (content.substr (1), content.size() - 1));
                                route ("altered", fixed (altered, altered.size()));
                                // Registered without route() because the path itself carries the
                                // tilde before the name.
                                http.Get ("/tilde/~" + filename.toStdString(), fixed (content, content.size()));
                                route ("missing", [] (const httplib::Request&, httplib::Response& response)
                                       { response.status = 404; });
                                route ("moved", [] (const httplib::Request&, httplib::Response& response)
                                       { response.set_redirect ("/announced/" + filename.toStdString(), 302); });

                                // One byte more than signed, then the connection is held open:
                                // the download must stop without waiting for the end.
                                route ("one-more", [this] (const httplib::Request&, httplib::Response& response)
                                       { response.set_chunked_content_provider ("application/octet-stream", [this] (size_t offset, httplib::DataSink& sink)
                                                                                {
                                                                                          // Sends 200001 bytes in one chunk, one more than
                                                                                          // signed. The next call blocks in hold(), so the
                                                                                          // download has to judge the size from what already
                                                                                          // arrived.
                                                                                          if (offset == 0)
                                                                                          {
                                                                                              const auto body = content + "x";
                                                                                              return sink.write (body.data(), body.size());
                                                                                          }

                                                                                          oneMoreHold.hold();
                                                                                          sink.done();
                                                                                          return true; }); });

                                // Stalls before any answer, or after the headers and part
                                // of the body, until the test ends.
                                route ("held-headers", [this] (const httplib::Request&, httplib::Response& response)
                                       {
                                           // Blocks before any header is sent.
                                           headersHold.hold();
                                           response.set_content (content, "application/octet-stream"); });
                                route ("held-midway", [this] (const httplib::Request&, httplib::Response& response)
                                       { response.set_content_provider (content.size(), "application/octet-stream", [this] (size_t offset, size_t, httplib::DataSink& sink)
                                                                        {
                                                                            // Sends 100000 of the announced 200000 bytes, then
                                                                            // blocks in hold() before returning false.
                                                                            if (offset == 0)
                                                                                return sink.write (content.data(), content.size() / 2);

                                                                            midwayHold.hold();
                                                                            return false; }); });
                            } };
};

TEST_F (UpdateDownload, VerifiedInstallerArrivesWithOrWithoutAnnouncedLength)
{
    for (const auto* mode : { "announced", "unannounced" })
    {
        // Each pass starts with no target and a stale partial file, which a successful download
        // must not keep or append to.
        target.deleteFile();
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (partial().replaceWithText ("left over from a crashed run"));

        ASSERT_TRUE (download (releaseFor (mode)).wasOk()) << mode;

        juce::MemoryBlock written;
        target.loadFileAsData (written);
        EXPECT_TRUE (written.matches (content.data(), content.size())) << mode;
        EXPECT_FALSE (partial().exists()) << mode;

        ASSERT_FALSE (progress.empty());
        // Progress must end at exactly 1.0 and never go down, both with and without an announced
        // length.
        EXPECT_EQ (progress.back(), 1.0);
        EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end())) << mode;
    }

    const auto headers = server.lastHeaders();
    // These are the headers of the last request, the unannounced pass.
    EXPECT_EQ (headers.find ("Accept")->second, "application/octet-stream");
    EXPECT_EQ (headers.find ("Cache-Control")->second, "no-store");
}

TEST_F (UpdateDownload, SignedNameBeginningWithTildeStaysInTheUpdateFolder)
{
    // "~name" must not be read as somebody's home folder.
    auto release = releaseFor ("announced");
    // The tilde appears in both the signed filename and the URL path, as the /tilde route expects.
    release.filename = "~" + filename;
    release.url = server.url ("/tilde/~" + filename);

    // installerFile has to keep "~KVL-…" as a literal name inside the update folder, beside where
    // target would go.
    const auto file = kvl::update::installerFile (release);
    EXPECT_EQ (file.getParentDirectory(), target.getParentDirectory());
    EXPECT_EQ (file.getFileName(), release.filename);

    // The returned file is the target; no progress or cancel callback is given.
    ASSERT_EQ (messageOf (kvl::update::download (release, file, {}, {}, true)), "ok");
    EXPECT_TRUE (file.existsAsFile());
    // The update folder holds nothing but the installer, so the ".partial" sibling did not
    // survive.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no partial file is left";
}

TEST_F (UpdateDownload, FailuresLeaveNoPartialFileAndKeepTheEarlierInstaller)
{
    struct Case
    {
        const char* mode;
        juce::String expected;
    };

    // Every case uses the same correctly signed release, so each message is caused by the route
    // alone.
    const Case cases[] = {
        { "one-more", message ("El instalador supera el tamaño firmado.") },
        { "announced-longer", message ("El tamaño servido no coincide con el manifiesto firmado.") },
        { "announced-shorter", message ("El tamaño servido no coincide con el manifiesto firmado.") },
        { "short", message ("Descarga incompleta.") },
        { "cut", message ("Descarga incompleta.") },
        { "altered", message ("El SHA-256 del instalador no coincide con el manifiesto firmado.") },
        { "missing", message ("No se pudo descargar el instalador oficial.") },
        { "moved", message ("No se pudo descargar el instalador oficial.") },
    };

    // An earlier installer at the target, which no failed download may overwrite.
    target.getParentDirectory().createDirectory();
    target.replaceWithText ("earlier verified installer");

    for (const auto& c : cases)
    {
        EXPECT_EQ (messageOf (download (releaseFor (c.mode))), c.expected) << c.mode;
        EXPECT_FALSE (partial().exists()) << c.mode;
        EXPECT_EQ (target.loadFileAsString(), "earlier verified installer") << c.mode;
    }

    // The oversized transfer was abandoned while the server still held it open.
    EXPECT_FALSE (oneMoreHold.ended());
    // No case here requests the /announced/ path directly, so a request there could only come from
    // following the /moved redirect.
    EXPECT_EQ (server.requestCount ("/announced/" + filename.toStdString()), 0) << "the redirect was not followed";
}

TEST_F (UpdateDownload, WrongAnnouncedLengthFailsBeforeAnythingIsWritten)
{
    // The fixture is fresh, so the update folder starts absent. Since it is still absent
    // afterwards, the length mismatch was caught before the folder was created.
    EXPECT_EQ (messageOf (download (releaseFor ("announced-longer"))),
               message ("El tamaño servido no coincide con el manifiesto firmado."));
    EXPECT_FALSE (target.getParentDirectory().exists());
}

TEST_F (UpdateDownload, CancellationEndsTheDownloadEvenWhileTheServerStalls)
{
    struct Case
    {
        const char* mode;
        std::function<bool()> cancelled;
    };

    // A stalled transfer is asked to stop only once it has been blocked for
    // a while, so no look between reads can end it: only the watchdog can.
    const Case cases[] = {
        { "announced", [this]
          { return progressed.load(); } },
        { "held-headers", [this]
          { return headersHold.heldFor (300.0); } },
        { "held-midway", [this]
          { return midwayHold.heldFor (300.0); } },
    };

    // "announced" cancels after the first progress report while the transfer runs normally. The
    // held cases cancel only after 300 ms of blocking.
    for (const auto& c : cases)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();

        EXPECT_EQ (messageOf (download (releaseFor (c.mode), c.cancelled)), message ("Descarga cancelada.")) << c.mode;
        // The stalled handlers never finish by themselves, so ending within 5 s shows cancellation
        // cut the wait short.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0) << c.mode;
        EXPECT_FALSE (partial().exists()) << c.mode;
        // A cancelled download leaves neither the partial file nor a final file.
        EXPECT_FALSE (target.exists()) << c.mode;
    }

    // Both holds are still in place, so each download returned without the server letting go.
    EXPECT_FALSE (headersHold.ended() || midwayHold.ended()) << "the download waited for the server to let go";
}

TEST_F (UpdateDownload, RefusedReleaseOrTargetCausesNoTraffic)
{
    // Every refusal shares one message, whether the name, the scheme or the host is wrong.
    const auto refused = message ("Destino de actualización no autorizado.");

    auto otherName = releaseFor ("announced");
    // The filename no longer matches the last segment of the URL.
    otherName.filename = "Other.pkg";

    // Left unchanged: its http URL is refused only because the call below passes false.
    auto plainHttp = releaseFor ("announced");

    auto otherHost = releaseFor ("announced");
    otherHost.url = "https://downloads.example.net/" + filename;

    auto userInfo = releaseFor ("announced");
    // Adds user info before the loopback host.
    userInfo.url = userInfo.url.replace ("127.0.0.1", "user@127.0.0.1");

    EXPECT_EQ (messageOf (download (otherName)), refused);
    EXPECT_EQ (messageOf (kvl::update::download (plainHttp, target, {}, {}, false)), refused);
    EXPECT_EQ (messageOf (download (otherHost)), refused);
    EXPECT_EQ (messageOf (download (userInfo)), refused);

    // A refused release causes no request and creates no update folder.
    EXPECT_EQ (server.requestCount(), 0);
    EXPECT_FALSE (target.getParentDirectory().exists());
}

TEST_F (UpdateDownload, LocalFailures)
{
    // The folder of the target cannot be made: a file stands in its way.
    target.getParentDirectory().getParentDirectory().createDirectory();
    // A regular file takes the update folder's name, so the folder cannot be created; the file is
    // removed before the next case.
    target.getParentDirectory().replaceWithText ("not a folder");
    EXPECT_EQ (messageOf (download (releaseFor ("announced"))), message ("No se pudo crear la carpeta de actualización."));
    target.getParentDirectory().deleteFile();

    // The partial file cannot be opened: a folder with content has its name.
    partial().getChildFile ("x").create();
    // A non-empty folder at the partial path cannot be opened as a file.
    EXPECT_EQ (messageOf (download (releaseFor ("announced"))), message ("No se pudo guardar el instalador."));
    partial().deleteRecursively();

    // The verified file cannot replace what is at the target.
    target.getChildFile ("x").create();
    // A non-empty folder at the target blocks the verified file from taking its place; the partial
    // file is still removed.
    EXPECT_EQ (messageOf (download (releaseFor ("announced"))), message ("No se pudo preparar el instalador verificado."));
    EXPECT_FALSE (partial().exists());

    // Nothing answers on this port, and the resulting message is the same one given for a 404 or a
    // redirect.
    const auto url = "http://127.0.0.1:" + juce::String (closedPort()) + "/" + filename;
    auto release = releaseFor ("announced");
    release.url = url;
    EXPECT_EQ (messageOf (download (release)), message ("No se pudo descargar el instalador oficial."));
}
} // namespace
