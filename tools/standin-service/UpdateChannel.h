#pragma once

#include "ServiceKeys.h"
#include "update/UpdateDetail.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/** The program's update channel: the signed manifest of the "stable" channel
    and the installer packages it names, "KVL Software Center.app" as an
    application package.

    The manifest is the envelope {"payload", "signature"}: Base64 of the exact
    payload JSON bytes and of the Ed25519 detached signature over them, made
    with the update-signing key given at start (a build tree's private key
    file). Without that key the channel is not published and the manifest
    answers 404. Tests switch a scope to broken variants (UpdateVariant). */
namespace kvl::standin
{
class BuildRecords;

/** Below the site root: where the program looks for its channel. */
inline constexpr const char* updateFolderPath = update::detail::channelFolderPath;
inline constexpr const char* updateManifestName = update::detail::manifestName;

enum class UpdateVariant
{
    normal, ///< the newest release, properly signed
    badSignature, ///< a signature that does not verify
    reencodedPayload, ///< the same payload re-formatted, with the signature of the original bytes
    olderVersion, ///< an older release, properly signed
    foreignHost, ///< properly signed, but the installer lives on a host that is not the vendor's
    wrongSize, ///< properly signed, with one byte more than the installer has
    wrongDigest, ///< properly signed, with a digest that is not the installer's
    extraByte, ///< the manifest is right; the installer comes with one byte too many and no length
    redirect, ///< 302 for the manifest
    notFound, ///< 404 for the manifest
    largestManifest, ///< properly signed, padded to exactly the most a manifest may be
    oversizedManifest ///< the same, one byte larger
};

std::optional<UpdateVariant> updateVariantNamed (const std::string& name);
const char* nameOf (UpdateVariant variant);

/** The name of the test switch that holds a scope's variant. */
inline constexpr const char* updateSwitch = "update";

class UpdateChannel
{
public:
    /** The newest release and the older one the channel can describe. */
    static constexpr const char* currentVersion = "0.2.6";
    static constexpr const char* olderVersion = "0.2.4";

    /** The most the program's update check reads of a manifest. */
    static constexpr size_t manifestLimitBytes = update::detail::maxManifestBytes;

    explicit UpdateChannel (juce::File folder);

    /** Reads the update-signing key (an empty file name leaves the channel
        closed) and builds the installer packages, signed and code-signed with
        the service's keys: the current one runs applicationExecutable (or,
        when it is empty, a script that prints its version), the older one
        always the script. */
    juce::Result prepare (const juce::File& signingKeyFile, const juce::File& applicationExecutable, const ServiceKeys& keys);

    bool isOpen() const { return open; }

    /** The manifest document as served under siteUrl for a variant (one of
        those that answer with a manifest). */
    std::string manifest (const std::string& siteUrl, UpdateVariant variant) const;

    /** The installer file of a file name; empty for any other name. */
    std::optional<juce::File> installer (const std::string& filename) const;

    struct Release
    {
        juce::String version, filename, sha256;
        juce::int64 size = 0;
    };

    const Release& current() const { return releases[0]; }
    const Release& older() const { return releases[1]; }

private:
    juce::Result buildRelease (Release& release, const juce::File& executable, const ServiceKeys& keys, BuildRecords& records) const;

    const juce::File folder;
    macpkg::SigningKey signingKey;
    Release releases[2];
    bool open = false;
};
} // namespace kvl::standin
