#pragma once

#include "install/InstallFlow.h"
#include "platform/MemoryKeychain.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TemporaryRoot.h"
#include "tools/mac-standins/format/SigningKeys.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

namespace kvl::test
{
/** One bundle a test package installs: the macOS folder it goes to, its
    file name ("Drumforge.vst3", "KVL LevelScope.app"), identifier and version. */
struct TestBundle
{
    juce::String macFolder;
    juce::String fileName;
    juce::String bundleId;
    juce::String version;
};

/** A plug-in's AU and VST3 bundles, in the system's plug-in folders. */
std::vector<TestBundle> plugInBundles (const juce::String& name, const juce::String& bundleId, const juce::String& version);

/** Writes a bundle (its Info.plist and executable) below root + macFolder. */
void writeBundle (const juce::File& root, const TestBundle& bundle);

/** How a test package is wrapped when it is served. */
enum class Container
{
    pkg,
    zip,
    dmg
};

/** An emulated Mac (stand-ins, one trusted installer-signing key), an HTTPS
    account service with a package host on the loopback interface, and a
    signed-in client of that service. */
class InstallFlowFixture
{
public:
    InstallFlowFixture();
    ~InstallFlowFixture();

    /** The bytes of an installer package of the bundles, signed by the
        trusted key unless signedByTrustedKey is false, wrapped as container. */
    juce::MemoryBlock package (const std::vector<TestBundle>& bundles, Container container, bool signedByTrustedKey = true);

    /** Serves bytes as "/files/<name>" and returns that address. */
    juce::String host (const juce::String& name, const juce::MemoryBlock& bytes);

    /** The address "/files/<name>" would have; nothing is served there
        unless host() put it there (a 404 with a JSON message otherwise). */
    juce::String fileUrl (const juce::String& name) const;

    /** Answers GET <apiPath> (below the service's base URL, with or without
        the query) with a JSON text. */
    void answer (const juce::String& apiPath, const juce::var& json, int status = 200);

    /** A downloads answer offering the given packages. */
    static juce::var downloadsAnswer (const juce::Array<juce::var>& packages, const juce::String& product = {});

    /** One element of "downloads". */
    static juce::var packageEntry (const juce::String& filename, const juce::String& url, const juce::String& version, const juce::String& platform = "macos");

    /** The entry list of the built-in catalog, with the installations found
        now, and a request for the entry of slug. */
    static InstallRequest requestFor (const juce::String& slug, bool downloadOnly = false, bool fromClub = false);

    /** Runs the job on this thread, recording its progress and notices. */
    InstallJobResult run (const InstallRequest& request);

    /** The request targets (path and query) the service and the package
        host received, in order. */
    juce::StringArray requestTargets() const;

    /** The files below the download folder, as paths relative to it. */
    static juce::StringArray downloadedFiles();

    std::vector<double> progress;
    juce::StringArray notices;

    ScopedEnvironment trust;
    TemporaryRoot root;
    macpkg::SigningKey trustedKey;
    std::shared_ptr<platform::MemoryKeychain> keychain;
    platform::ScopedKeychainForTesting keychainGuard;
    TestServer server;
    std::unique_ptr<ApiClient> client;

private:
    juce::File scratch() const;

    mutable std::mutex lock;
    std::map<std::string, std::pair<int, std::string>> answers;
    std::map<std::string, std::string> files;
};

/** The fixture as a GoogleTest fixture. */
class InstallFlowTest : public ::testing::Test,
                        public InstallFlowFixture
{
};
} // namespace kvl::test
