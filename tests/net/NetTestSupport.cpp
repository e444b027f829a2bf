/*
 * Provides the local servers and helpers used by the HttpStream tests. testPki creates, once per
 * process, a temporary folder holding two certificate authorities and a server certificate signed
 * by one of them, all made by running the openssl command line. TestServer runs an httplib server
 * (plain, or TLS with that certificate) on a background thread and records each routed request;
 * RawServer is a bare loopback socket server that records raw request bytes and sends a fixed
 * answer. Gate lets handlers block until a test opens it, and DelayedCall runs a function on its
 * own thread after a delay.
 */
#include "tests/net/NetTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kvl::test
{
namespace
{
    // Output is read to its end before waiting on the process. Failing to start, running past 20
    // s, or exiting with a nonzero code throws with the full command line and whatever the process
    // printed.
    void runOpenSsl (const juce::StringArray& arguments)
    {
        juce::StringArray command { "openssl" };
        command.addArray (arguments);

        juce::ChildProcess process;
        const bool started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        auto output = started ? process.readAllProcessOutput() : juce::String();

        if (! started || ! process.waitForProcessToFinish (20000) || process.getExitCode() != 0)
            throw std::runtime_error (("openssl failed: " + command.joinIntoString (" ") + "\n" + output).toStdString());
    }

    struct PkiFolder
    {
        // A fresh Uuid names the folder, so separate test processes never share key or certificate
        // files.
        PkiFolder()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("kvl-net-tests-" + juce::Uuid().toString());
            folder.createDirectory();

            makeAuthority ("ca", "KVL Test Authority");
            makeAuthority ("unrelated", "KVL Unrelated Authority");

            path ("server.ext").replaceWithText ("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                                 "basicConstraints=CA:FALSE\n"
                                                 "keyUsage=critical,digitalSignature\n"
                                                 "extendedKeyUsage=serverAuth\n");

            // Creates the server key and a signing request; the key is left unencrypted (-nodes)
            // so httplib can load it without a passphrase.
            runOpenSsl ({ "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name ("server.key"), "-out", name ("server.csr"), "-subj", "/CN=localhost" });
            // Signs the request with the "ca" authority; the serial file is placed inside the
            // folder, so deleting the folder removes it too.
            runOpenSsl ({ "x509", "-req", "-in", name ("server.csr"), "-CA", name ("ca.pem"), "-CAkey", name ("ca.key"), "-CAcreateserial", "-CAserial", name ("ca.srl"), "-out", name ("server.pem"), "-days", "2", "-extfile", name ("server.ext") });

            pki.caFile = path ("ca.pem");
            pki.unrelatedCaFile = path ("unrelated.pem");
            pki.serverCertificate = path ("server.pem");
            pki.serverKey = path ("server.key");
        }

        // Runs at static destruction and removes every generated file.
        ~PkiFolder() { folder.deleteRecursively(); }

        juce::File path (const juce::String& file) const { return folder.getChildFile (file); }
        juce::String name (const juce::String& file) const { return path (file).getFullPathName(); }

        // Makes a self-signed authority whose key and certificate are named file + ".key" and file
        // + ".pem".
        void makeAuthority (const juce::String& file, const juce::String& commonName) const
        {
            runOpenSsl ({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name (file + ".key"), "-out", name (file + ".pem"), "-days", "2", "-subj", "/CN=" + commonName, "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign" });
        }

        juce::File folder;
        TestPki pki;
    };
} // namespace

const TestPki& testPki()
{
    // Built on the first call, with initialisation that C++ makes thread-safe, so every fixture
    // and server shares the same files for the whole run.
    static PkiFolder made;
    return made.pki;
}

//==============================================================================
void Gate::open()
{
    {
        // The flag is set under the lock before notifying, so a waiter that is between its
        // predicate check and its wait cannot miss the opening.
        std::lock_guard<std::mutex> hold (lock);
        isOpen = true;
    }

    opened.notify_all();
}

bool Gate::waitFor (std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold (lock);
    // Returns true once opened and false when the limit passes. The flag is never reset, so later
    // waits return at once.
    return opened.wait_for (hold, limit, [this]
                            { return isOpen; });
}

std::vector<std::string> RecordedRequest::headerNames() const
{
    // These four entries are dropped from the result; they carry connection addresses rather than
    // names of header fields.
    static const std::vector<std::string> pseudo { "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT" };
    std::vector<std::string> names;

    for (const auto& [name, value] : headers)
        if (std::find (pseudo.begin(), pseudo.end(), name) == pseudo.end())
            names.push_back (name);

    return names;
}

//==============================================================================
TestServer::TestServer (Kind kind, std::string bindAddress) : host (std::move (bindAddress))
{
    if (kind == Kind::https)
    {
        const auto& pki = testPki();
        server = std::make_unique<httplib::SSLServer> (pki.serverCertificate.getFullPathName().toRawUTF8(),
                                                       pki.serverKey.getFullPathName().toRawUTF8());
        scheme = "https";
    }
    else
    {
        server = std::make_unique<httplib::Server>();
        scheme = "http";
    }

    // Allows one request per connection, so each client exchange uses its own connection.
    server->set_keep_alive_max_count (1);
    // Recorded just before the answer is written, when the body has been read.
    server->set_post_routing_handler ([this] (const httplib::Request& request, httplib::Response&)
                                      {
                                          std::lock_guard<std::mutex> hold (recordLock);
                                          recorded.push_back ({ request.method, request.target, request.body, request.headers }); });
}

TestServer::~TestServer()
{
    // Opens the gate first so handlers blocked on it return; otherwise stop and join could wait
    // out their full limits.
    release.open();
    server->stop();

    if (thread.joinable())
        thread.join();
}

void TestServer::start()
{
    // Binds to any free port on the given address and throws if none was bound.
    boundPort = server->bind_to_any_port (host);

    if (boundPort <= 0)
        throw std::runtime_error ("test server could not bind");

    thread = std::thread ([this]
                          { server->listen_after_bind(); });

    // Waits up to 400 × 5 ms = 2 s for the listener thread to report it is running.
    for (int i = 0; i < 400 && ! server->is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

juce::String TestServer::url (const juce::String& path) const
{
    return scheme + "://" + juce::String (host) + ":" + juce::String (boundPort) + path;
}

std::vector<RecordedRequest> TestServer::requests() const
{
    // Returns a copy taken under the lock, so callers never see the vector while the server thread
    // appends to it.
    std::lock_guard<std::mutex> hold (recordLock);
    return recorded;
}

//==============================================================================
RawServer::RawServer (Options o) : options (std::move (o))
{
    // Binds to loopback with port 0 so the system picks a free port, which getsockname then reads
    // back.
    listener = ::socket (AF_INET, SOCK_STREAM, 0);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;

    socklen_t length = sizeof (address);

    if (listener < 0
        || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 16) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        throw std::runtime_error ("raw server could not listen");

    boundPort = ntohs (address.sin_port);
    // The serving thread starts only after the listener is ready, so url() is valid as soon as the
    // constructor returns.
    thread = std::thread ([this]
                          { serve(); });
}

RawServer::~RawServer()
{
    // serve and answer check this flag at least every 20 ms, so the join returns promptly.
    stopping.store (true);
    thread.join();
    ::close (listener);
}

juce::String RawServer::url (const juce::String& scheme, const juce::String& path) const
{
    return scheme + "://127.0.0.1:" + juce::String (boundPort) + path;
}

std::string RawServer::firstRequest (std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold (lock);
    // Waits up to limit for a recorded request; if none arrives in time, an empty string is
    // returned.
    received.wait_for (hold, limit, [this]
                       { return ! requestsSeen.empty(); });
    return requestsSeen.empty() ? std::string() : requestsSeen.front();
}

void RawServer::serve()
{
    std::vector<int> open;

    while (! stopping.load())
    {
        pollfd waiting { listener, POLLIN, 0 };

        // When connections are not to be accepted, the loop only sleeps and never calls accept, so
        // no client ever gets an answer.
        if (! options.acceptConnections || ::poll (&waiting, 1, 20) <= 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (options.acceptConnections ? 0 : 20));
            continue;
        }

        auto connection = ::accept (listener, nullptr, nullptr);

        if (connection < 0)
            continue;

        ++accepted;
        // Connections are handled one at a time on this thread; a held-open socket is closed only
        // once stopping is set.
        answer (connection);

        if (options.holdOpen)
            open.push_back (connection);
        else
            ::close (connection);
    }

    for (auto connection : open)
        ::close (connection);
}

void RawServer::answer (int connection)
{
    std::string request;
    char piece[4096];

    // Reads the head and as much body as Content-Length announces.
    for (;;)
    {
        auto end = request.find ("\r\n\r\n");

        if (end != std::string::npos)
        {
            size_t bodyLength = 0;
            // Matches the exact spelling "Content-Length: ", whose 16 characters the substr skips.
            // Example: with a head ending at 100 and length 7, the loop stops once 111 bytes are
            // in.
            auto at = request.find ("Content-Length: ");

            if (at != std::string::npos && at < end)
                bodyLength = std::stoul (request.substr (at + 16));

            if (request.size() >= end + 4 + bodyLength)
                break;
        }

        pollfd waiting { connection, POLLIN, 0 };

        // A stop, a poll error, or a closed peer before the request is complete returns without
        // recording or answering.
        if (stopping.load() || ::poll (&waiting, 1, 20) < 0)
            return;

        if ((waiting.revents & POLLIN) == 0)
            continue;

        auto count = ::recv (connection, piece, sizeof (piece), 0);

        if (count <= 0)
            return;

        request.append (piece, (size_t) count);
    }

    {
        std::lock_guard<std::mutex> hold (lock);
        requestsSeen.push_back (request);
    }

    // The request is recorded and waiters are woken before the answer is sent.
    received.notify_all();
    ::send (connection, options.answer.data(), options.answer.size(), MSG_NOSIGNAL);
}

//==============================================================================
DelayedCall::DelayedCall (std::chrono::milliseconds delay, std::function<void()> f)
    : thread ([delay, call = std::move (f)]
              {
                      std::this_thread::sleep_for (delay);
                      call(); })
{
}

// Joins the thread, so the call has always finished by the time the object goes away.
DelayedCall::~DelayedCall() { thread.join(); }
} // namespace kvl::test
