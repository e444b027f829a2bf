/*
 * Builds and signs the update channel. prepare makes two signed installer packages, the current
 * and the older version, and reuses a file whose build fingerprint still matches. It then records
 * each package's size and SHA-256. manifest produces a signed envelope per request whose payload
 * names one release, and each variant bends one part of it (host, size, digest, signature,
 * encoding or padding). installer maps a requested filename to one of the built packages once the
 * channel is open.
 */
#include "UpdateChannel.h"

#include "BuildRecords.h"
#include "PackageBuilder.h"
#include "platform/Sha256.h"
#include "tools/mac-standins/format/ApplicationPackage.h"

#include <array>
#include <utility>

namespace kvl::standin
{
namespace
{
    // Changes whenever the same inputs make different installers.
    constexpr const char* builderRevision = "application-2";

    // This is also the bundle's executable name. installerName turns its spaces into dashes, then
    // appends "-", the version and ".pkg"; with version 1.2 the name ends in "-1.2.pkg".
    constexpr const char* applicationName = "KVL Software Center";

    // A host that is not the vendor's, for the manifest that sends the
    // download elsewhere.
    constexpr const char* foreignSite = "https://downloads.tavrin-mirror.test";

    // Both variant lookups scan this table, so each switch value is defined once, here.
    constexpr std::array<std::pair<UpdateVariant, const char*>, 12> variantNames { {
        { UpdateVariant::normal, "normal" },
        { UpdateVariant::badSignature, "bad_signature" },
        { UpdateVariant::reencodedPayload, "reencoded_payload" },
        { UpdateVariant::olderVersion, "older_version" },
        { UpdateVariant::foreignHost, "foreign_host" },
        { UpdateVariant::wrongSize, "wrong_size" },
        { UpdateVariant::wrongDigest, "wrong_digest" },
        { UpdateVariant::extraByte, "extra_byte" },
        { UpdateVariant::redirect, "redirect" },
        { UpdateVariant::notFound, "not_found" },
        { UpdateVariant::largestManifest, "largest_manifest" },
        { UpdateVariant::oversizedManifest, "oversized_manifest" },
    } };

    juce::String installerName (const juce::String& version)
    {
        return juce::String (applicationName).replaceCharacter (' ', '-') + "-" + version + ".pkg";
    }

    /** What identifies the program given to run: a rebuilt program makes a
        new installer. */
    juce::String executableIdentity (const juce::File& executable)
    {
        // No executable means the built-in version script, so this fixed text stands for it in the
        // fingerprint.
        if (executable == juce::File())
            return "version script";

        // Path, size and modification time together change whenever the program is replaced or
        // rebuilt, without hashing the file.
        return executable.getFullPathName() + " " + juce::String (executable.getSize()) + " "
               + juce::String (executable.getLastModificationTime().toMilliseconds());
    }

    juce::String base64 (const void* data, size_t size)
    {
        return juce::Base64::toBase64 (data, size);
    }

    juce::var payloadOf (const UpdateChannel::Release& release, const juce::String& site, juce::int64 size, const juce::String& digest)
    {
        auto macos = std::make_unique<juce::DynamicObject>();
        // The download URL is the site, the updates path and the filename. The foreignHost variant
        // passes a different site here.
        macos->setProperty ("url", site + updateFolderPath + release.filename);
        macos->setProperty ("sha256", digest);
        macos->setProperty ("size_bytes", size);
        macos->setProperty ("filename", release.filename);

        auto payload = std::make_unique<juce::DynamicObject>();
        payload->setProperty ("schema", 1);
        payload->setProperty ("channel", "stable");
        payload->setProperty ("version", release.version);
        payload->setProperty ("macos", juce::var (macos.release()));
        return juce::var (payload.release());
    }

    /** The application bundle with the program, as an installer package
        signed with the installer key, the bundle code-signed on the way. */
    juce::Result writeApplicationInstaller (const juce::String& version, const juce::MemoryBlock& program, const ServiceKeys& keys, const juce::File& target)
    {
        // A uniquely named scratch folder next to the target holds the bundle while the package is
        // written. It is deleted whether or not writing succeeded.
        const auto scratch = target.getSiblingFile (".build-" + juce::Uuid().toString());
        const auto bundle = scratch.getChildFile (juce::String (applicationName) + ".app");

        BundleRecipe recipe;
        recipe.executable = applicationName;
        recipe.identifier = "com.tavrin.kvl-software-center";
        recipe.version = version;
        recipe.packageType = "APPL";

        auto result = writeBundle (bundle, recipe, program);

        if (result.wasOk())
        {
            macpkg::ApplicationPackageOptions options;
            options.bundle = bundle;
            options.version = version;
            // Both seeds go to the package writer: one signs the package, the other the bundle
            // inside it.
            options.packageSeedHex = keys.installer.seedHex;
            options.codeSigningSeedHex = keys.codeSigning.seedHex;
            result = macpkg::writeApplicationPackage (options, target);
        }

        scratch.deleteRecursively();
        return result;
    }

    /** The size the manifest document of a variant is padded to; 0 leaves
        it as it is. */
    size_t paddedSize (UpdateVariant variant)
    {
        // largest_manifest pads to exactly the limit and oversized_manifest to one byte past it,
        // so a client's size check is tested at its edge.
        if (variant == UpdateVariant::largestManifest)
            return UpdateChannel::manifestLimitBytes;

        return variant == UpdateVariant::oversizedManifest ? UpdateChannel::manifestLimitBytes + 1 : 0;
    }

    /** Another digest: the first hex digit changed. */
    juce::String otherDigest (const juce::String& digest)
    {
        // Changing only the first character keeps the digest's length and hex form but makes it
        // wrong: '0' becomes '1', and anything else becomes '0'.
        return juce::String (digest[0] == '0' ? "1" : "0") + digest.substring (1);
    }
} // namespace

std::optional<UpdateVariant> updateVariantNamed (const std::string& name)
{
    for (const auto& [variant, text] : variantNames)
        if (name == text)
            return variant;

    return std::nullopt;
}

const char* nameOf (UpdateVariant variant)
{
    for (const auto& [candidate, text] : variantNames)
        if (candidate == variant)
            return text;

    return "";
}

UpdateChannel::UpdateChannel (juce::File updatesFolder)
    : folder (std::move (updatesFolder))
{
}

juce::Result UpdateChannel::prepare (const juce::File& signingKeyFile, const juce::File& applicationExecutable, const ServiceKeys& keys)
{
    // Without a signing key, prepare succeeds but the channel stays closed, and installer finds
    // nothing.
    if (signingKeyFile == juce::File())
        return juce::Result::ok();

    if (auto read = macpkg::readSigningKeyFile (signingKeyFile, signingKey); read.failed())
        return read;

    // An empty executable is allowed and means the version script; a named executable must exist.
    if (applicationExecutable != juce::File() && ! applicationExecutable.existsAsFile())
        return juce::Result::fail ("the application executable " + applicationExecutable.getFullPathName() + " does not exist");

    if (auto created = folder.createDirectory(); created.failed())
        return created;

    // Both releases share one set of build records. The records are saved, and the channel opens,
    // only when both builds succeed.
    BuildRecords records (folder);
    releases[0].version = currentVersion;
    releases[1].version = olderVersion;

    if (auto built = buildRelease (releases[0], applicationExecutable, keys, records); built.failed())
        return built;

    // The older release always carries the version script, whatever executable was given.
    if (auto built = buildRelease (releases[1], {}, keys, records); built.failed())
        return built;

    open = true;
    return records.save();
}

juce::Result UpdateChannel::buildRelease (Release& release, const juce::File& executable, const ServiceKeys& keys, BuildRecords& records) const
{
    release.filename = installerName (release.version);
    const auto target = folder.getChildFile (release.filename);
    // The fingerprint is taken over the builder revision, the version, the program identity and
    // both public keys. When the records do not hold it as current for the target, the installer
    // is rebuilt.
    const auto fingerprint = fingerprintOf ({ builderRevision, release.version, executableIdentity (executable), keys.installer.publicKeyHex, keys.codeSigning.publicKeyHex });

    if (! records.isCurrent (target, fingerprint))
    {
        juce::MemoryBlock program;

        if (executable == juce::File())
            program = versionScript (applicationName, release.version);
        else if (! executable.loadFileAsData (program))
            return juce::Result::fail ("cannot read " + executable.getFullPathName());

        if (auto written = writeApplicationInstaller (release.version, program, keys, target); written.failed())
            return juce::Result::fail (release.filename + ": " + written.getErrorMessage());

        records.remember (target, fingerprint);
    }

    // Size and digest are read from the file on every prepare, whether it was rebuilt or not, so
    // the manifest describes the file that is actually served.
    release.size = target.getSize();
    release.sha256 = platform::sha256HexOfFile (target);

    // An empty digest is taken to mean the file could not be read.
    if (release.sha256.isEmpty())
        return juce::Result::fail ("cannot read " + target.getFullPathName());

    return juce::Result::ok();
}

std::string UpdateChannel::manifest (const std::string& siteUrl, UpdateVariant variant) const
{
    // Only olderVersion picks the older release; every other variant describes the current one.
    const auto& release = variant == UpdateVariant::olderVersion ? older() : current();
    const auto site = variant == UpdateVariant::foreignHost ? juce::String (foreignSite) : juce::String (siteUrl);
    // wrongSize adds one byte: a 5000-byte package is announced as 5001.
    const auto size = release.size + (variant == UpdateVariant::wrongSize ? 1 : 0);
    const auto digest = variant == UpdateVariant::wrongDigest ? otherDigest (release.sha256) : release.sha256;
    const auto payload = payloadOf (release, site, size, digest);

    // The signature covers exactly these bytes.
    const auto text = juce::JSON::toString (payload, true).toStdString();
    juce::MemoryBlock signature;
    // The signature covers the pretty-printed text, which is also the payload that is sent unless
    // reencodedPayload replaces it.
    macpkg::signDetached (signingKey.seedHex, juce::MemoryBlock (text.data(), text.size()), signature);

    // Flipping the lowest bit of the first byte keeps the signature's length but makes
    // verification fail.
    if (variant == UpdateVariant::badSignature)
        signature[0] = static_cast<char> (signature[0] ^ 0x01);

    // reencodedPayload sends the same JSON in compact form. The object is unchanged, but its bytes
    // differ from the signed ones.
    const auto served = variant == UpdateVariant::reencodedPayload ? juce::JSON::toString (payload, false).toStdString() : text;

    auto envelope = std::make_unique<juce::DynamicObject>();
    envelope->setProperty ("payload", base64 (served.data(), served.size()));
    envelope->setProperty ("signature", base64 (signature.getData(), signature.getSize()));
    // The envelope carries the payload and the signature as base64, so the exact payload bytes
    // reach the client.
    auto document = juce::JSON::toString (juce::var (envelope.release()), true).toStdString();

    // Whitespace after the document leaves it the same JSON, signature and all,
    // so only its size can make the check refuse it.
    if (const auto padded = paddedSize (variant); padded > document.size())
        document.resize (padded, ' ');

    return document;
}

std::optional<juce::File> UpdateChannel::installer (const std::string& filename) const
{
    // The channel stays closed until prepare has built both releases, so no installer is handed
    // out before then.
    if (! open)
        return std::nullopt;

    // Only the two built filenames match; any other name finds nothing.
    for (const auto& release : releases)
        if (release.filename.toStdString() == filename)
            return folder.getChildFile (release.filename);

    return std::nullopt;
}
} // namespace kvl::standin
