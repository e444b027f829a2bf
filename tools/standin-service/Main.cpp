#include "Certificates.h"
#include "HttpAnswers.h"
#include "PasswordHash.h"
#include "Service.h"
#include "StateFolder.h"

#include <sys/stat.h>

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>

#if ! defined(KVL_STANDIN_FIXTURES_DIR) || ! defined(KVL_STANDIN_DEFAULT_PORT) || ! defined(KVL_STANDIN_PLUS_MEDIA_DIR)
#error "the build names the fixtures folder, the default port and the PLUS media folder"
#endif

namespace
{
using namespace kvl::standin;

std::string usage()
{
    return "Usage: kvl-standin-service [--state DIR] [--port N] [--fixtures DIR] [--test-faults]\n"
           "                           [--update-signing-key FILE] [--application-executable FILE]\n"
           "                           [--plus-media DIR] [--plus-large-video]\n"
           "       kvl-standin-service --make-plus-media [--plus-media DIR] [--plus-large-video]\n"
           "       kvl-standin-service --hash-password   (hashes a password read from standard input)\n"
           "\n"
           "  --state DIR     state folder (default: kvl-standin-service in the XDG state home)\n"
           "  --port N        port on 127.0.0.1 (default "
           + std::to_string (KVL_STANDIN_DEFAULT_PORT)
           + "; 0 picks a free one)\n"
             "  --fixtures DIR  seed data (default: the fixtures folder of the source tree)\n"
             "  --test-faults   enable /__control and /__scope for tests\n"
             "  --update-signing-key FILE      publish the update channel, signed with this key\n"
             "                                 (64 hex characters of an Ed25519 seed, e.g. a build tree's\n"
             "                                 update-signing/private.key)\n"
             "  --application-executable FILE  the program the update's application bundle carries\n"
             "                                 (default: a script that prints its version)\n"
             "  --plus-media DIR                where the PLUS videos are (made there when missing;\n"
             "                                 default: the build tree's)\n"
             "  --plus-large-video              also make and publish a PLUS video of about 100 MiB\n"
             "  --make-plus-media               make the missing PLUS videos, then end\n";
}

// Defaults come from the build's macros and the default state folder. Each path option is resolved
// against the current folder, so relative paths work. An unknown option returns false.
bool parseOptions (int argc, char** argv, ServiceOptions& options)
{
    options.stateFolder = defaultStateFolder();
    options.fixturesFolder = juce::File (KVL_STANDIN_FIXTURES_DIR);
    options.port = KVL_STANDIN_DEFAULT_PORT;
    options.plusMediaFolder = juce::File (KVL_STANDIN_PLUS_MEDIA_DIR);

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        // A value option given last falls through to the final else and fails, as with "--port"
        // alone.
        const auto hasValue = i + 1 < argc;

        if (argument == "--test-faults")
            options.testFaults = true;
        else if (argument == "--plus-large-video")
            options.plusLargeVideo = true;
        else if (argument == "--plus-media" && hasValue)
            options.plusMediaFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (argument == "--state" && hasValue)
            options.stateFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (argument == "--fixtures" && hasValue)
            options.fixturesFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (argument == "--update-signing-key" && hasValue)
            options.updateSigningKey = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (argument == "--application-executable" && hasValue)
            options.applicationExecutable = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (argument == "--port" && hasValue)
        {
            const juce::String value (argv[++i]);
            options.port = value.getIntValue();

            // Digits only, at most five, and no more than 65535. "0" asks for a free port, while
            // "70000" and "-1" fail.
            if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > 5 || options.port > 65535)
                return false;
        }
        else
            return false;
    }

    return true;
}

// Reads only the first line. An empty line or end of input exits with 2, the same status as bad
// options.
int hashPasswordFromInput()
{
    std::string password;
    std::getline (std::cin, password);

    if (password.empty())
    {
        std::cerr << "kvl-standin-service: no password on standard input" << std::endl;
        return 2;
    }

    std::cout << hashPassword (password) << std::endl;
    return 0;
}

// Every setup failure goes through here and exits with status 1.
int fail (const juce::String& message)
{
    std::cerr << "kvl-standin-service: " << message << std::endl;
    return 1;
}

/** Signals are taken by sigwait() on the main thread only; every thread
    started later inherits the blocked mask. */
sigset_t blockStopSignals()
{
    // A shell starts background jobs with SIGINT ignored, and an ignored
    // signal never reaches sigwait().
    for (auto stopSignal : { SIGINT, SIGTERM, SIGHUP })
        std::signal (stopSignal, SIG_DFL);

    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    sigaddset (&signals, SIGHUP);
    // Runs before any thread is started, so every thread inherits the mask and these signals wait
    // for sigwait.
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);

    // A client that hangs up mid-answer must not end the process.
    std::signal (SIGPIPE, SIG_IGN);
    // The same set is handed to sigwait in serve, so it waits on exactly these three signals.
    return signals;
}

int serve (const ServiceOptions& options)
{
    // Called first, before the listener thread exists, so that thread inherits the blocked mask.
    const auto signals = blockStopSignals();

    // Read before createDirectory so the chmod below touches only a folder this run made; an
    // existing folder keeps its mode.
    const auto existed = options.stateFolder.isDirectory();

    if (auto created = options.stateFolder.createDirectory(); created.failed())
        return fail ("cannot create the state folder " + options.stateFolder.getFullPathName());

    // Private keys and session digests live here.
    if (! existed)
        ::chmod (options.stateFolder.getFullPathName().toRawUTF8(), 0700);

    // The lock lives until serve returns, so it covers the whole run.
    const StateLock lock (options.stateFolder);

    if (! lock.isHeld())
        return fail ("another instance is using the state folder " + options.stateFolder.getFullPathName());

    // Whoever waits for this file must not find the address of an
    // earlier run.
    const auto baseUrlFile = options.stateFolder.getChildFile ("base-url");
    baseUrlFile.deleteFile();

    ServiceContext context (options);

    // Fixtures load before packages, which are prepared from context.fixtures.packages.
    if (auto loaded = loadFixtures (options.fixturesFolder, context.fixtures); loaded.failed())
        return fail ("fixtures: " + loaded.getErrorMessage());

    ServerIdentity identity;

    if (auto prepared = prepareServerIdentity (options.stateFolder, identity); prepared.failed())
        return fail ("certificates: " + prepared.getErrorMessage());

    // Keys come before packages and the update channel, because both are given context.keys.
    if (auto prepared = prepareServiceKeys (options.stateFolder, context.keys); prepared.failed())
        return fail ("signing keys: " + prepared.getErrorMessage());

    if (auto prepared = context.packages.prepare (context.fixtures.packages, context.keys, kvl::catalog()); prepared.failed())
        return fail ("packages: " + prepared.getErrorMessage());

    if (auto prepared = context.plusShelf.prepare (options.plusMediaFolder, options.plusLargeVideo); prepared.failed())
        return fail ("PLUS videos: " + prepared.getErrorMessage());

    if (auto prepared = context.updates.prepare (options.updateSigningKey, options.applicationExecutable, context.keys); prepared.failed())
        return fail ("update channel: " + prepared.getErrorMessage());

    context.sessions.load();

    Service service (context, identity);

    if (! service.isValid())
        return fail ("cannot set up TLS");

    // bind returns the port actually bound, so with --port 0 the chosen port is the one that goes
    // into origin.
    const auto port = service.bind (options.port);

    if (port <= 0)
        return fail ("cannot listen on 127.0.0.1:" + juce::String (options.port));

    context.origin = "https://127.0.0.1:" + std::to_string (port);
    const auto baseUrl = context.origin + apiPrefix;
    const auto caFile = certificateAuthorityFile (options.stateFolder);

    // run returns when the server stops. A false return while not stopping means the server
    // failed, and SIGTERM to this process wakes the sigwait below so serve shuts down the normal
    // way.
    std::thread listener ([&service, &context]
                          {
            if (! service.run() && ! context.stopping.load())
                ::kill (::getpid(), SIGTERM); });

    // Connections made from here on wait in the listen queue, so the
    // address is announced only now.
    if (auto written = writeFileAtomically (baseUrlFile, baseUrl + "\n"); written.failed())
        std::cerr << "kvl-standin-service: " << written.getErrorMessage() << std::endl;

    std::cout << "KVL stand-in service on " << context.origin << "\n"
              << "Base URL:    " << baseUrl << "\n"
              << "Trust with:  SSL_CERT_FILE=" << caFile.getFullPathName() << "\n"
              << "State:       " << options.stateFolder.getFullPathName() << "\n"
              << "Outbox:      " << options.stateFolder.getChildFile ("outbox.jsonl").getFullPathName() << "\n"
              << "Keys:        " << options.stateFolder.getChildFile ("installer-key.pub").getFullPathName() << " (installer), "
              << options.stateFolder.getChildFile ("codesign-key.pub").getFullPathName() << " (code signing)\n"
              << "Updates:     " << (context.updates.isOpen() ? context.origin + updateFolderPath + updateManifestName + " (version " + UpdateChannel::currentVersion + ")" : std::string ("not published (no --update-signing-key)")) << "\n"
              << "Test faults: " << (options.testFaults ? "enabled" : "disabled") << std::endl;

    int signal = 0;
    // Blocks until SIGINT, SIGTERM or SIGHUP arrives, including the SIGTERM the listener sends on
    // failure.
    sigwait (&signals, &signal);

    // Set before stop so the listener thread does not treat its own run returning as a failure.
    context.stopping.store (true);
    service.stop();
    listener.join();
    // Removed again so a waiter does not find an address nobody listens on.
    baseUrlFile.deleteFile();

    std::cout << "KVL stand-in service stopped" << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Recognised only as the sole argument. With anything after it, the arguments go to
    // parseOptions, which rejects "--hash-password".
    if (argc == 2 && juce::String (argv[1]) == "--hash-password")
        return hashPasswordFromInput();

    // The build makes the videos once, so that services started with fresh
    // state folders (as tests do) all find them ready.
    const auto makePlusMedia = argc >= 2 && juce::String (argv[1]) == "--make-plus-media";

    ServiceOptions options;

    // For --make-plus-media, argv is shifted by one so the flag sits where the program name was.
    // parseOptions starts at index 1 and so skips it, which means the flag is recognised only as
    // the first argument.
    if (! parseOptions (argc - (makePlusMedia ? 1 : 0), argv + (makePlusMedia ? 1 : 0), options))
    {
        std::cerr << usage();
        return 2;
    }

    // This mode makes the videos and ends without taking the lock or touching the state folder.
    if (makePlusMedia)
    {
        PlusShelf shelf;
        const auto made = shelf.prepare (options.plusMediaFolder, options.plusLargeVideo);
        return made.wasOk() ? 0 : fail ("PLUS videos: " + made.getErrorMessage());
    }

    return serve (options);
}
