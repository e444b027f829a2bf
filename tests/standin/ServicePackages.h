#pragma once

#include "catalog/LibraryEntry.h"
#include "install/InstallFlow.h"
#include "platform/MemoryKeychain.h"
#include "service/ApiClient.h"
#include "tests/standin/ServiceClient.h"
#include "tests/support/TemporaryRoot.h"
#include "tools/mac-standins/format/MacArchive.h"

#include <memory>
#include <optional>
#include <vector>

/** What the tests of the service's packages and update channel share: an
    emulated Mac with this build's stand-ins that trusts the service's
    installer and code-signing keys, a scope of their own, and the program's
    own clients of the service. */
namespace kvl::test
{
/** Saves a package of the shelf ("/downloads/<filename>") into folder. */
juce::File fetchPackage (ServiceClient& service, const juce::String& filename, const juce::File& folder);

/** The installer packages a package file holds: itself for a ".pkg", those in
    a disk image, those in a zip (its disk images opened too), each written
    into work. Fails for anything the container library cannot read. */
juce::Result unwrapInstallers (const juce::File& package, const juce::File& work, std::vector<juce::File>& installers);

class ServicePackageTest : public StandinTest
{
protected:
    void SetUp() override;

    /** The service's public keys (64 hex characters). */
    juce::String installerKey() const;
    juce::String codeSigningKey() const;

    /** A folder inside the emulated root for the test's files. */
    juce::File work() const;

    StandinScope& scope() { return *testScope; }

    /** The program's client of the scope, signed in. */
    std::unique_ptr<ApiClient> signedInClient (const juce::String& account, const juce::String& password);

    /** What pressing a product's install button hands to the install job:
        the library merged with the catalog, with fresh installations. */
    static InstallRequest installRequest (ApiClient& client, const juce::String& slug, bool fromClub);

    static const LibraryEntry* entryOf (const std::vector<LibraryEntry>& entries, const juce::String& slug);

    TemporaryRoot root;

private:
    std::shared_ptr<platform::MemoryKeychain> keychain = std::make_shared<platform::MemoryKeychain>();
    platform::ScopedKeychainForTesting keychainGuard { keychain };
    std::optional<StandinScope> testScope;
};
} // namespace kvl::test
