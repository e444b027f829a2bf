#include "tests/installflow/InstallFlowFixture.h"

#include "catalog/InstallationScanner.h"
#include "install/PackageDownload.h"
#include "kvl/BuildSettings.h"
#include "platform/EmulatedRoot.h"
#include "tools/mac-standins/format/MacArchive.h"

namespace kvl::test
{
namespace
{
    // A 64-character session token given to acceptSession in the constructor; it is the same on
    // every run.
    const juce::String token = juce::String::repeatedString ("0123456789abcdef", 4);
} // namespace

// Both bundles share name, identifier and version and differ only by folder and extension, so the
// job tests expect a rescan to report exactly one AU and one VST3 installation.
std::vector<TestBundle> plugInBundles (const juce::String& name, const juce::String& bundleId, const juce::String& version)
{
    return { { "/Library/Audio/Plug-Ins/Components", name + ".component", bundleId, version },
             { "/Library/Audio/Plug-Ins/VST3", name + ".vst3", bundleId, version } };
}

void writeBundle (const juce::File& root, const TestBundle& bundle)
{
    // The leading slash is trimmed because JUCE's getChildFile treats an absolute path as a whole
    // new file; without the trim the bundle would be written to the real /Library instead of below
    // root.
    const auto folder = root.getChildFile (bundle.macFolder.trimCharactersAtStart ("/")).getChildFile (bundle.fileName);
    // The executable takes the file name without its last extension, e.g. "X.vst3" gives "X"; a
    // name without a dot is used whole.
    const auto executable = bundle.fileName.upToLastOccurrenceOf (".", false, false);
    const auto plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>CFBundleIdentifier</key><string>"
                       + bundle.bundleId + "</string><key>CFBundleShortVersionString</key><string>" + bundle.version
                       + "</string><key>CFBundleExecutable</key><string>" + executable + "</string></dict></plist>\n";

    const auto binary = folder.getChildFile ("Contents/MacOS").getChildFile (executable);
    // A fatal ASSERT here returns from this helper only, not from the calling test. Creating
    // Contents/MacOS also creates the bundle folder, so the Info.plist write below has a parent.
    ASSERT_TRUE (binary.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("Contents/Info.plist").replaceWithText (plist));
    ASSERT_TRUE (binary.replaceWithText ("binary"));
    ASSERT_TRUE (binary.setExecutePermission (true));
}

//==============================================================================
InstallFlowFixture::InstallFlowFixture()
    : trust ("SSL_CERT_FILE", testPki().caFile.getFullPathName().toRawUTF8()),
      trustedKey (macpkg::generateSigningKey()),
      keychain (std::make_shared<platform::MemoryKeychain>()),
      keychainGuard (keychain)
{
    const auto prepared = platform::prepareEmulatedRoot (juce::File (build::macStandInsDir), { trustedKey.publicKeyHex });
    EXPECT_TRUE (prepared.wasOk()) << prepared.getErrorMessage();

    // Runs on the server's threads, so it takes the same mutex host() and answer() take before
    // reading either map.
    const auto serve = [this] (const httplib::Request& request, httplib::Response& response)
    {
        const std::scoped_lock guard (lock);

        // "/files/" is 7 characters, so substr (7) turns "/files/a.pkg" into the key "a.pkg".
        if (request.path.rfind ("/files/", 0) == 0)
        {
            if (const auto found = files.find (request.path.substr (7)); found != files.end())
            {
                response.set_content (found->second, "application/octet-stream");
                return;
            }
        }
        else
        {
            // An answer for the exact query wins over one for the path.
            auto found = answers.find (request.target.substr (std::min<size_t> (4, request.target.size())));

            // The path without its query is tried next, so answer ("/products/x/downloads")
            // matches whatever query the job appends.
            if (found == answers.end())
                found = answers.find (request.path.substr (std::min<size_t> (4, request.path.size())));

            if (found != answers.end())
            {
                response.status = found->second.first;
                response.set_content (found->second.second, "application/json");
                return;
            }
        }

        // An unhosted file and an unanswered API path both end here; the companion
        // "download_fails" case relies on this 404.
        response.status = 404;
        response.set_content ("{}", "application/json");
    };

    // The ".*" pattern sends every GET, whether a file or an API call, to the one handler.
    server.routes().Get (".*", serve);
    server.start();

    // The base URL ends in "/api", which is the prefix the handler strips before looking up
    // answers.
    client = std::make_unique<ApiClient> (server.url ("/api"));
    // expires_at is in seconds, one hour after now.
    const auto accepted = client->acceptSession (object ({ { "token", token }, { "expires_at", juce::Time::currentTimeMillis() / 1000 + 3600 } }));
    EXPECT_TRUE (accepted.wasOk()) << accepted.getErrorMessage();
}

InstallFlowFixture::~InstallFlowFixture()
{
    // Dropped in the body, so it is gone before any member, including the server it points at, is
    // destroyed.
    client.reset();
}

juce::File InstallFlowFixture::scratch() const
{
    // Beside the emulated Mac's folders, inside its root, so it goes with it.
    auto folder = root.folder().getChildFile ("fixture-packages");
    // The result is ignored because the folder already exists after the first call.
    folder.createDirectory();
    return folder;
}

juce::MemoryBlock InstallFlowFixture::package (const std::vector<TestBundle>& bundles, Container container, bool signedByTrustedKey)
{
    // A fresh UUID folder per call keeps two packages built in one test from overwriting each
    // other's payload or archive.
    const auto work = scratch().getChildFile (juce::Uuid().toString());
    const auto payload = work.getChildFile ("payload");

    for (const auto& bundle : bundles)
        writeBundle (payload, bundle);

    macpkg::Description description;
    description.identifier = "com.tavrin.pkg.test";
    // The package takes the first bundle's version, or "1.0" when there are no bundles.
    description.version = bundles.empty() ? juce::String ("1.0") : bundles.front().version;
    description.title = "Test";
    EXPECT_TRUE (macpkg::addFolder (payload, {}, description.entries).wasOk());

    const auto pkg = work.getChildFile ("Installer.pkg");
    // An empty key writes the archive unsigned, which is what the installer-failure test needs.
    const auto written = macpkg::writeArchive (description, pkg, signedByTrustedKey ? trustedKey.seedHex : juce::String());
    EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();

    auto wrapped = pkg;

    // For Container::pkg nothing is wrapped, and the bytes of the .pkg itself are returned.
    if (container == Container::zip)
    {
        wrapped = work.getChildFile ("Installer.zip");
        juce::ZipFile::Builder builder;
        // Compression level 6; inside the zip the package sits in an "Installer" subfolder, not at
        // the top.
        builder.addFile (pkg, 6, "Installer/Installer.pkg");
        juce::FileOutputStream out (wrapped);
        EXPECT_TRUE (builder.writeToStream (out, nullptr));
    }
    else if (container == Container::dmg)
    {
        wrapped = work.getChildFile ("Installer.dmg");
        // The disk image is written by the same archive writer, holding the signed .pkg as its one
        // top-level entry.
        macpkg::Description image;
        image.kind = macpkg::Kind::diskImage;
        image.title = "Installer";
        macpkg::Entry entry;
        entry.path = "Installer.pkg";
        EXPECT_TRUE (pkg.loadFileAsData (entry.data));
        image.entries.push_back (entry);
        EXPECT_TRUE (macpkg::writeArchive (image, wrapped, {}).wasOk());
    }

    juce::MemoryBlock bytes;
    EXPECT_TRUE (wrapped.loadFileAsData (bytes));
    return bytes;
}

juce::String InstallFlowFixture::fileUrl (const juce::String& name) const
{
    // The name is URL-escaped, so names with spaces or "+" still form a valid address.
    return server.url ("/files/" + juce::URL::addEscapeChars (name, false));
}

juce::String InstallFlowFixture::host (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const std::scoped_lock guard (lock);
    // An empty block is stored as an empty string without reading its data pointer; hosting the
    // same name again replaces the bytes.
    files[name.toStdString()] = bytes.getSize() == 0 ? std::string() : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return fileUrl (name);
}

void InstallFlowFixture::answer (const juce::String& apiPath, const juce::var& json, int status)
{
    const std::scoped_lock guard (lock);
    // The key is apiPath exactly as given, without "/api"; answering the same path again replaces
    // both status and body.
    answers[apiPath.toStdString()] = { status, juce::JSON::toString (json, true).toStdString() };
}

juce::var InstallFlowFixture::downloadsAnswer (const juce::Array<juce::var>& packages, const juce::String& product)
{
    // Always carries the platform this build reports, so free-product answers pass the platform
    // check; current_version is a fixed placeholder.
    auto answer = object ({ { "platform", packagePlatform() }, { "current_version", "9.9.9" }, { "downloads", packages } });

    // "product" is left out when empty; Club and companion answers pass it so the product check
    // has something to compare.
    if (product.isNotEmpty())
        answer.getDynamicObject()->setProperty ("product", product);

    return answer;
}

juce::var InstallFlowFixture::packageEntry (const juce::String& filename, const juce::String& url, const juce::String& version, const juce::String& platform)
{
    return object ({ { "filename", filename }, { "url", url }, { "version", version }, { "platform", platform } });
}

InstallRequest InstallFlowFixture::requestFor (const juce::String& slug, bool downloadOnly, bool fromClub)
{
    InstallRequest request;
    request.downloadOnly = downloadOnly;
    request.fromClub = fromClub;

    // Every catalog product becomes an entry; index points at the matching slug, and the last
    // match wins if a slug repeated.
    for (const auto& product : catalog())
    {
        if (product.slug == slug)
            request.index = request.entries.size();

        // Each item holds only the slug, and the installations are scanned now, before the job
        // runs.
        request.entries.push_back ({ product, object ({ { "slug", product.slug } }), scanInstallations (product) });
    }

    return request;
}

InstallJobResult InstallFlowFixture::run (const InstallRequest& request)
{
    InstallFeedback feedback;
    // The vectors are never cleared, so two run() calls in one test accumulate into the same
    // progress and notices.
    feedback.progress = [this] (double value)
    { progress.push_back (value); };
    feedback.notice = [this] (const juce::String& text)
    { notices.add (text); };
    return runInstallJob (*client, request, feedback);
}

juce::StringArray InstallFlowFixture::requestTargets() const
{
    juce::StringArray targets;

    // Keeps the server's order, so index 0 is the first request the job made.
    for (const auto& request : server.requests())
        targets.add (request.target);

    return targets;
}

juce::StringArray InstallFlowFixture::downloadedFiles()
{
    const auto folder = packageDownloadDirectory();
    juce::StringArray names;

    // Work and extraction folders of the installer ("KVL-...") are not downloads.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
        if (const auto name = file.getRelativePathFrom (folder); ! name.contains ("KVL-"))
            names.add (name);

    // A case-sensitive sort makes the order fixed for EXPECT_EQ; "-" sorts before ".", so
    // "a-b/x.pkg" comes before "a.pkg".
    names.sort (false);
    return names;
}
} // namespace kvl::test
