/*
 * Runs an HTTPS server for the vendor update channel on the host and port named by the build
 * settings, so the program's own update code reaches it. channelUnavailableReason first checks
 * that the host is local, that the port is usable and that the build tree's signing seed matches
 * the public key setting. UpdateChannel starts an httplib SSL server on its own thread. publish
 * and the shaping methods change Server's state under its mutex; the two route handlers copy that
 * state under the same mutex and serve from the copies. The destructor opens any gates before
 * stopping, so held handlers return and the thread can be joined.
 */
#include "tests/updateui/UpdateChannel.h"

#include "kvl/BuildSettings.h"
#include "tests/net/NetTestSupport.h"
#include "tests/update/SignedManifest.h"

#include <juce_cryptography/juce_cryptography.h>

#include <sys/socket.h>

#include <optional>

namespace kvl::test::updateui
{
namespace
{
    using kvl::test::update::SigningKey;

    // Only this path and paths under installerFolder have routes; any other path gets httplib's
    // default 404.
    const std::string manifestPath = "/wp-content/uploads/kvl-center/updates/stable.json";
    // Serves both as the URL prefix in installerUrl and as the start of the installer route, which
    // appends the regular expression "(.+)".
    const std::string installerFolder = "/downloads/";

    // A held answer never keeps a server thread longer than a test waits.
    constexpr std::chrono::seconds longestHold { 20 };

    // Trimmed so stray whitespace in the setting reaches neither the host comparison nor the URLs.
    juce::String siteHost() { return juce::String (kvl::build::vendorSiteHost).trim(); }

    // Lowercased so a name like "LocalHost" still counts as local in channelUnavailableReason.
    juce::String hostName() { return siteHost().upToFirstOccurrenceOf (":", false, false).toLowerCase(); }

    int sitePort()
    {
        const auto port = siteHost().fromFirstOccurrenceOf (":", false, false);
        return port.isEmpty() ? 443 : (port.containsOnly ("0123456789") ? port.getIntValue() : 0);
    }

    // The key pair whose private half the build tree keeps for signing its
    // own updates: the Ed25519 seed as 64 hexadecimal characters.
    std::optional<SigningKey> buildSigningKey()
    {
        // An empty path means no seed file is configured. sodium_init must succeed before the key
        // is derived below.
        const juce::String path (KVL_TEST_UPDATE_PRIVATE_KEY_FILE);

        if (path.isEmpty() || sodium_init() < 0)
            return std::nullopt;

        const auto seedHex = juce::File (path).loadFileAsString().trim();
        unsigned char seed[crypto_sign_SEEDBYTES];
        size_t length = 0;

        // Requires exactly 64 hex characters, a decode with no ignored characters and exactly 32
        // decoded bytes; anything else gives no key rather than a partial one.
        if (seedHex.length() != 2 * crypto_sign_SEEDBYTES
            || sodium_hex2bin (seed, sizeof (seed), seedHex.toRawUTF8(), static_cast<size_t> (seedHex.length()), nullptr, &length, nullptr) != 0
            || length != sizeof (seed))
            return std::nullopt;

        SigningKey key;
        // The same seed always yields the same key pair, so its public half can be compared with
        // the public key setting.
        crypto_sign_seed_keypair (key.publicKey, key.secretKey, seed);
        // Wipes the stack copy of the seed once the key pair holds what is needed.
        sodium_memzero (seed, sizeof (seed));
        return key;
    }

    juce::String installerName (const juce::String& version) { return "KVL-Software-Center-" + version + ".pkg"; }

    std::string bytesOf (const juce::MemoryBlock& block)
    {
        // An explicit length copies every byte, zero bytes included.
        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    juce::String manifestFor (const juce::String& version, const juce::MemoryBlock& installer, const SigningKey& key)
    {
        auto* macos = new juce::DynamicObject();
        // url, sha256 and size_bytes come from the installer bytes themselves; e.g. a 300000-byte
        // block gives size_bytes 300000 and the SHA-256 hex of those bytes.
        macos->setProperty ("url", installerUrl (installerName (version)));
        macos->setProperty ("sha256", juce::SHA256 (installer).toHexString());
        macos->setProperty ("size_bytes", static_cast<juce::int64> (installer.getSize()));
        macos->setProperty ("filename", installerName (version));

        auto* payload = new juce::DynamicObject();
        payload->setProperty ("schema", 1);
        payload->setProperty ("channel", "stable");
        payload->setProperty ("version", version);
        payload->setProperty ("macos", juce::var (macos));

        // Serialised on one line, then wrapped by signedEnvelope with the base64 payload and the
        // detached signature.
        return kvl::test::update::signedEnvelope (kvl::test::update::toJson (juce::var (payload)), key);
    }
} // namespace

juce::String channelUnavailableReason()
{
    // Only a loopback name can be listened on by this process, so any other host is refused before
    // the port or the key is looked at.
    if (hostName() != "127.0.0.1" && hostName() != "localhost")
        return "the vendor site host " + siteHost() + " is not on this machine";

    // Catches the 0 that sitePort returns for a non-numeric port, as well as numbers outside the
    // TCP range.
    if (sitePort() <= 0 || sitePort() > 65535)
        return "the vendor site host " + siteHost() + " has no usable port";

    const auto key = buildSigningKey();

    if (! key.has_value())
        return "this build tree keeps no private update-signing key (a vendor key is set)";

    // publicHex is lowercase hex, as sodium_bin2hex writes it; the comparison is exact, so the
    // setting must match character for character.
    if (key->publicHex() != juce::String (kvl::build::updatePublicKey))
        return "the build tree's private update-signing key does not match the public key setting";

    return {};
}

juce::String installerUrl (const juce::String& filename)
{
    // Keeps the port, unlike hostName, because a URL on a non-default port must name it.
    return "https://" + siteHost() + juce::String (installerFolder) + filename;
}

//==============================================================================
struct UpdateChannel::Server
{
    // If the test certificate or key cannot be loaded, http.is_valid() turns false and the
    // UpdateChannel constructor records a failure instead of listening.
    Server()
        : http (testPki().serverCertificate.getFullPathName().toRawUTF8(),
                testPki().serverKey.getFullPathName().toRawUTF8())
    {
    }

    // Counts the request and copies gate, status and body under the lock. It unlocks before
    // waiting, so a held manifest never blocks publish, release or the installer handler.
    void serveManifest (httplib::Response& response)
    {
        std::unique_lock<std::mutex> hold (lock);
        ++manifestCount;
        const auto gate = manifestGate;
        const auto status = manifestStatus;
        const auto text = manifest;
        hold.unlock();

        if (gate != nullptr)
            gate->waitFor (longestHold);

        // Any other status is sent without a body, e.g. answerManifest (500) yields a bare 500.
        if (status == 200)
            response.set_content (text, "application/json");
        else
            response.status = status;
    }

    void serveInstaller (const httplib::Request& request, httplib::Response& response)
    {
        std::unique_lock<std::mutex> hold (lock);
        // Counted before the path check, so a request for a wrong file name counts too.
        ++installerCount;

        // Only the file name of the latest publish is served; a request for an older version's
        // name gets 404.
        if (request.path != installerPath)
        {
            response.status = 404;
            return;
        }

        const auto gate = installerGate;
        // The bytes are copied into shared storage that the provider owns, so they outlive this
        // handler and later serveInstaller calls do not change a response already under way.
        const auto body = std::make_shared<std::string> (installer);
        const auto piece = tricklePiece;
        const auto pause = tricklePauseMs;
        hold.unlock();

        // httplib calls the provider repeatedly, each time with the next unsent offset. Lowering
        // end therefore splits the body over more calls, and a call that waits delays the rest.
        response.set_content_provider (body->size(), "application/octet-stream", [body, gate, piece, pause] (size_t offset, size_t length, httplib::DataSink& sink)
                                       {
                                           // With a gate, calls that start below the midpoint are
                                           // capped at it, so the first half goes out at once;
                                           // calls at or past it wait on the gate. E.g. with
                                           // 300000 bytes, offsets below 150000 are sent, and the
                                           // call at 150000 waits.
                                           const auto half = body->size() / 2;
                                           auto end = offset + length;

                                           if (gate != nullptr && offset < half)
                                               end = std::min (end, half);
                                           else if (gate != nullptr)
                                               gate->waitFor (longestHold);

                                           // Trickling sleeps before every piece and sends at most
                                           // piece bytes per call. E.g. 300000 bytes at 1024 bytes
                                           // and 50 ms per piece makes 293 calls, about 15
                                           // seconds.
                                           if (piece > 0)
                                           {
                                               juce::Thread::sleep (pause);
                                               end = std::min (end, offset + piece);
                                           }

                                           // Returning sink.write's result lets httplib stop
                                           // calling once a write fails.
                                           return sink.write (body->data() + offset, end - offset); });
    }

    // Opens both gates for handlers already waiting and then clears them, so requests that arrive
    // later are not held.
    void openGates()
    {
        const std::lock_guard<std::mutex> hold (lock);

        // Loops over pointers to the two members, so both are opened and reset the same way.
        for (auto* gate : { &manifestGate, &installerGate })
        {
            if (*gate != nullptr)
                (*gate)->open();

            gate->reset();
        }
    }

    httplib::SSLServer http;
    std::thread thread;
    // Empty while healthy; only the UpdateChannel constructor sets it.
    juce::String failure;

    // Guards every field below. Handlers copy what they need and unlock before serving.
    std::mutex lock;
    // Starts at 404, so the manifest route answers 404 until publish or answerManifest sets a
    // status.
    int manifestStatus = 404;
    std::string manifest, installerPath, installer;
    std::shared_ptr<Gate> manifestGate, installerGate;
    // 0 turns trickling off.
    size_t tricklePiece = 0;
    int tricklePauseMs = 0;
    int manifestCount = 0, installerCount = 0;
};

UpdateChannel::UpdateChannel() : server (std::make_unique<Server>())
{
    auto& http = server->http;

    // Returning here leaves failure set and no thread started, so the destructor skips the join.
    if (! http.is_valid())
    {
        server->failure = "the test certificate could not be loaded";
        return;
    }

    // Only SO_REUSEADDR: with the library's default SO_REUSEPORT a second
    // server on the port would bind too and take some of the connections.
    http.set_socket_options ([] (socket_t socket)
                             {
                                 int yes = 1;
                                 ::setsockopt (socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes)); });

    // Each handler forwards to Server, so every read of the shared state goes through its lock.
    http.Get (manifestPath, [this] (const httplib::Request&, httplib::Response& response)
              { server->serveManifest (response); });
    http.Get (installerFolder + "(.+)", [this] (const httplib::Request& request, httplib::Response& response)
              { server->serveInstaller (request, response); });

    // Binding happens here, on the calling thread, so a busy port is reported as a failure right
    // away.
    if (! http.bind_to_port (hostName().toStdString(), sitePort()))
    {
        server->failure = "cannot listen on " + siteHost() + " (another server holds the port?)";
        return;
    }

    // http lives inside Server, which outlives this thread because the destructor joins it before
    // the members are destroyed.
    server->thread = std::thread ([&http]
                                  { http.listen_after_bind(); });

    // Polls for up to about 2 seconds (1000 × 2 ms) until the listener thread is running.
    for (int i = 0; i < 1000 && ! http.is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    if (! http.is_running())
        server->failure = "the channel did not start listening on " + siteHost();
}

UpdateChannel::~UpdateChannel()
{
    // Gates are opened before stopping, so handlers waiting on them return and the join below is
    // not held up.
    server->openGates();
    server->http.stop();

    // Not joinable when construction stopped before the thread was started.
    if (server->thread.joinable())
        server->thread.join();
}

juce::String UpdateChannel::failure() const { return server->failure; }

juce::File UpdateChannel::authority() const { return testPki().caFile; }

void UpdateChannel::publish (const juce::String& version, const juce::MemoryBlock& installer, bool signedByBuildKey)
{
    // jassert states the precondition that the build key exists, which channelUnavailableReason
    // checks first.
    const auto key = signedByBuildKey ? buildSigningKey() : kvl::test::update::newSigningKey();
    jassert (key.has_value());

    // Manifest, status, path and bytes change together under the lock, so a handler never pairs
    // one release's manifest with another release's installer.
    const std::lock_guard<std::mutex> hold (server->lock);
    server->manifest = manifestFor (version, installer, *key).toStdString();
    server->manifestStatus = 200;
    server->installerPath = installerFolder + installerName (version).toStdString();
    // Also undoes any earlier serveInstaller substitution.
    server->installer = bytesOf (installer);
}

void UpdateChannel::answerManifest (int status)
{
    const std::lock_guard<std::mutex> hold (server->lock);
    // Replaces the answer of the published manifest; a later publish sets 200 again.
    server->manifestStatus = status;
}

void UpdateChannel::serveInstaller (const juce::MemoryBlock& bytes)
{
    const std::lock_guard<std::mutex> hold (server->lock);
    // Leaves the manifest and installerPath as they are, so the signed hash still describes the
    // published bytes.
    server->installer = bytesOf (bytes);
}

void UpdateChannel::holdManifest()
{
    const std::lock_guard<std::mutex> hold (server->lock);
    // Only requests that take the lock after this see the gate; a handler already past it is not
    // held.
    server->manifestGate = std::make_shared<Gate>();
}

void UpdateChannel::holdInstallerHalfway()
{
    const std::lock_guard<std::mutex> hold (server->lock);
    server->installerGate = std::make_shared<Gate>();
}

void UpdateChannel::trickleInstaller (int pieceBytes, int pauseMs)
{
    const std::lock_guard<std::mutex> hold (server->lock);
    // The trickle settings persist across publish calls until changed; a piece size of 0 turns
    // trickling off.
    server->tricklePiece = static_cast<size_t> (pieceBytes);
    server->tricklePauseMs = pauseMs;
}

void UpdateChannel::release() { server->openGates(); }

int UpdateChannel::manifestRequests() const
{
    // Read under the lock because the handlers increment the count on server threads.
    const std::lock_guard<std::mutex> hold (server->lock);
    return server->manifestCount;
}

int UpdateChannel::installerRequests() const
{
    const std::lock_guard<std::mutex> hold (server->lock);
    return server->installerCount;
}
} // namespace kvl::test::updateui
