/*
 * Helpers and a fixture for tests of the service's packages. fetchPackage saves a shelf download
 * to disk, and unwrapInstallers peels a .pkg, disk image or zip down to the installer packages
 * inside it. ServicePackageTest prepares three things for each test: an emulated Mac root that
 * trusts the service's installer and code-signing keys, a scope named from "packages", and a work
 * folder. SetUp must have run before signedInClient, which needs the scope. installRequest merges
 * the signed-in library with the catalog into the request the install job receives.
 */
#include "tests/standin/ServicePackages.h"

#include "catalog/InstallationScanner.h"
#include "kvl/BuildSettings.h"
#include "platform/EmulatedRoot.h"

namespace kvl::test
{
juce::File fetchPackage (ServiceClient& service, const juce::String& filename, const juce::File& folder)
{
    // The filename is URL-escaped so that reserved characters stay inside one path segment. A
    // wrong status is only reported, so the body is still written and the caller always gets a
    // file back.
    const auto answer = service.get ("/downloads/" + juce::URL::addEscapeChars (filename, false));
    EXPECT_EQ (answer.status, 200) << filename;

    const auto file = folder.getChildFile (filename);
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithData (answer.body.data(), answer.body.size()));
    return file;
}

juce::Result unwrapInstallers (const juce::File& package, const juce::File& work, std::vector<juce::File>& installers)
{
    // The extension is compared in lower case, so ".PKG" and ".DMG" count too.
    const auto extension = package.getFileExtension().toLowerCase();

    if (extension == ".pkg")
    {
        // A flat package is its own installer and is not copied into work.
        installers.push_back (package);
        return juce::Result::ok();
    }

    // Each call unpacks into a fresh Uuid-named folder, so nested containers and repeated calls
    // never overwrite each other's files.
    const auto folder = work.getChildFile ("unwrapped-" + juce::Uuid().toString());

    if (auto created = folder.createDirectory(); created.failed())
        return created;

    if (extension == ".dmg")
    {
        macpkg::Archive image;

        // The read must succeed and report a disk image; a ".dmg" holding anything else fails here
        // instead of being unpacked.
        if (auto read = macpkg::readArchive (package, image); read.failed() || image.kind != macpkg::Kind::diskImage)
            return juce::Result::fail (package.getFileName() + " is no disk image");

        if (auto unpacked = macpkg::unpackArchive (package, image, folder, true); unpacked.failed())
            return unpacked;

        // Packages are collected from the whole unpacked tree, but a disk image inside a disk
        // image is not opened further.
        for (const auto& inner : folder.findChildFiles (juce::File::findFiles, true, "*.pkg"))
            installers.push_back (inner);

        return juce::Result::ok();
    }

    // Every other extension is tried as a zip; an unreadable file has zero entries and fails.
    juce::ZipFile zip (package);

    if (zip.getNumEntries() == 0)
        return juce::Result::fail (package.getFileName() + " is no zip");

    // Only the installers are taken, each under its own name, so an entry
    // that climbs out of its folder is never written anywhere.
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto name = zip.getEntry (i)->filename.fromLastOccurrenceOf ("/", false, false);
        const auto innerExtension = name.fromLastOccurrenceOf (".", true, false).toLowerCase();

        if (innerExtension != ".pkg" && innerExtension != ".dmg")
            continue;

        // The entry index prefix keeps entries with the same base name apart, e.g. "a/x.pkg" at
        // entry 3 and "b/x.pkg" at entry 7 become "3-x.pkg" and "7-x.pkg".
        const auto inner = folder.getChildFile (juce::String (i) + "-" + name);
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        juce::FileOutputStream out (inner);

        // Writing fewer bytes than the entry's uncompressed size counts as a failure, so a
        // truncated installer is never passed on.
        if (in == nullptr || ! out.openedOk() || out.writeFromInputStream (*in, -1) != zip.getEntry (i)->uncompressedSize)
            return juce::Result::fail ("cannot unpack " + name);

        // The data is flushed before recursing, because the recursive call reads the file from
        // disk and a disk image must be complete for readArchive.
        out.flush();

        // The first failure stops the whole unwrap, but installers found before it stay in the
        // vector.
        if (auto unwrapped = unwrapInstallers (inner, work, installers); unwrapped.failed())
            return unwrapped;
    }

    return juce::Result::ok();
}

void ServicePackageTest::SetUp()
{
    StandinTest::SetUp();

    // A fatal assertion in the base SetUp returns only from that function, so this check stops
    // before standin() dereferences an empty service.
    if (HasFatalFailure())
        return;

    // Sets SSL_CERT_FILE for the process, so the program's own clients accept the service's
    // certificate.
    standin().trustCertificate();
    // The scope can only be made once the service is found, hence the optional.
    testScope.emplace (standin().newScope ("packages"));

    const auto prepared = platform::prepareEmulatedRoot (juce::File (build::macStandInsDir), { installerKey() }, { codeSigningKey() });
    ASSERT_TRUE (prepared.wasOk()) << prepared.getErrorMessage();
    ASSERT_TRUE (work().createDirectory().wasOk());
}

juce::String ServicePackageTest::installerKey() const
{
    return standin().stateFolder().getChildFile ("installer-key.pub").loadFileAsString().trim();
}

juce::String ServicePackageTest::codeSigningKey() const
{
    return standin().stateFolder().getChildFile ("codesign-key.pub").loadFileAsString().trim();
}

juce::File ServicePackageTest::work() const
{
    return root.folder().getChildFile ("test-work");
}

std::unique_ptr<ApiClient> ServicePackageTest::signedInClient (const juce::String& account, const juce::String& password)
{
    auto client = std::make_unique<ApiClient> (testScope->baseUrl());
    // Signs in through the program's own ApiClient. The expectations do not abort, so a client is
    // returned even when sign-in failed.
    const auto answer = client->request ("POST", "/auth/login", object ({ { "identifier", account }, { "password", password } }), ApiClient::SessionPolicy::ManageStored);
    EXPECT_EQ (answer.error, "");
    EXPECT_TRUE (client->acceptSession (answer.json).wasOk());
    return client;
}

InstallRequest ServicePackageTest::installRequest (ApiClient& client, const juce::String& slug, bool fromClub)
{
    const auto library = client.request ("GET", "/library", object ({ { "platform", "macos" } }), ApiClient::SessionPolicy::ManageStored);
    EXPECT_EQ (library.error, "");

    const auto products = catalog();
    InstallRequest request;
    request.fromClub = fromClub;
    juce::StringArray listed;

    // Library items come first, in the service's order; items that are not in the catalog are
    // dropped. Every entry gets a fresh installation scan.
    for (const auto& item : *library.json["products"].getArray())
    {
        const auto found = std::find_if (products.begin(), products.end(), [&item] (const Product& product)
                                         { return product.slug == item["slug"].toString(); });

        if (found != products.end())
        {
            request.entries.push_back ({ *found, item, scanInstallations (*found) });
            listed.add (found->slug);
        }
    }

    // Catalog products missing from the library are appended with an empty library item.
    for (const auto& product : products)
        if (! listed.contains (product.slug))
            request.entries.push_back ({ product, {}, scanInstallations (product) });

    // If slugs repeat, the last match wins; if none matches, index keeps whatever InstallRequest
    // starts it at.
    for (size_t i = 0; i < request.entries.size(); ++i)
        if (request.entries[i].product.slug == slug)
            request.index = i;

    EXPECT_EQ (request.entries[request.index].product.slug, slug);
    return request;
}

const LibraryEntry* ServicePackageTest::entryOf (const std::vector<LibraryEntry>& entries, const juce::String& slug)
{
    // Returns the first match. The pointer stays valid only while entries is unchanged.
    for (const auto& entry : entries)
        if (entry.product.slug == slug)
            return &entry;

    return nullptr;
}
} // namespace kvl::test
