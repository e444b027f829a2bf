#include "install/PackageOffer.h"

#include "install/PackageDownload.h"
#include "platform/HttpStream.h"

namespace kvl
{
namespace
{
    namespace text
    {
        const juce::String wrongFreePlatform = juce::CharPointer_UTF8 ("El servidor devolvio una plataforma incorrecta para Levelscope.");
        const juce::String noPurchasePackage = juce::CharPointer_UTF8 ("No hay un instalador compatible publicado para esta compra.");
        const juce::String packageRefused = juce::CharPointer_UTF8 ("El servidor devolvi\xc3\xb3 un paquete no permitido.");
        const juce::String wrongClubPlatform = juce::CharPointer_UTF8 ("El servidor devolvi\xc3\xb3 una plataforma Club incorrecta.");
        const juce::String otherClubProduct = juce::CharPointer_UTF8 ("El servidor devolvi\xc3\xb3 otro producto Club.");
        const juce::String noClubPackage = juce::CharPointer_UTF8 ("No hay instalador Club compatible publicado.");
        const juce::String noCompanionPackage = juce::CharPointer_UTF8 ("El servidor no ha publicado un instalador Velmira FX para esta plataforma.");
        const juce::String clubPackageRefused = juce::CharPointer_UTF8 ("El servidor devolvi\xc3\xb3 un ticket Club o paquete no permitido.");
    } // namespace text

    // A reading with no offer; the caller tells it apart from success by the empty optional.
    // isError false makes the text travel as the job's message.
    PackageReading refuse (const juce::String& failure, bool isError = false)
    {
        PackageReading reading;
        reading.failure = failure;
        reading.failureIsError = isError;
        return reading;
    }

    // The file name is passed through safePackageFilename before use. A package without its own
    // version takes the answer's "current_version".
    PackageOffer offerOf (const juce::var& package, const juce::var& answer)
    {
        PackageOffer offer;
        offer.fileName = safePackageFilename (package["filename"].toString());
        offer.url = package["url"].toString();
        offer.version = package["version"].toString();

        if (offer.version.isEmpty())
            offer.version = answer["current_version"].toString();

        return offer;
    }

    const juce::Array<juce::var>* packagesOf (const juce::var& answer)
    {
        // A missing, non-array or empty "downloads" all give nullptr, so callers handle them alike
        // and can index element 0 safely.
        const auto* downloads = answer["downloads"].getArray();
        return downloads != nullptr && ! downloads->isEmpty() ? downloads : nullptr;
    }

    // Letters and digits only, so that "Velmira-FX", "Velmira_FX" and
    // "VelmiraFX" read alike.
    juce::String reducedName (const juce::String& fileName)
    {
        juce::String reduced;

        // Only ASCII letters and digits survive the lowercasing, so the dot before the extension
        // goes too: "My-Fx 2.DMG" reduces to "myfx2dmg".
        for (auto c : fileName.toLowerCase())
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                reduced += c;

        return reduced;
    }

    // A name that mentions the flagship anywhere other than as part of the
    // companion's own name is a combined package, which would reinstall the
    // flagship as a side effect.
    bool namesCompanionOnly (const juce::String& reduced)
    {
        // No companion name at all rejects the package at once.
        if (! reduced.contains ("velmirafx"))
            return false;

        // Each occurrence of the flagship stem must be the start of the nine-character companion
        // name. A stem at the very end yields a shorter substring, so it fails as well. indexOf
        // from at + 1 moves past each match, so every occurrence is checked.
        for (int at = reduced.indexOf ("velmira"); at >= 0; at = reduced.indexOf (at + 1, "velmira"))
            if (reduced.substring (at, at + 9) != "velmirafx")
                return false;

        return true;
    }

    bool isCompanionPackage (const juce::var& package)
    {
        const auto name = safePackageFilename (package["filename"].toString());
        // The extension keeps its dot and is lowercased, so ".DMG" matches ".dmg".
        const auto extension = name.fromLastOccurrenceOf (".", true, false).toLowerCase();
        const auto platform = package["platform"].toString();

        // A package that names no platform is accepted; one naming another platform is not.
        return namesCompanionOnly (reducedName (name))
               && juce::StringArray { ".dmg", ".pkg", ".zip" }.contains (extension)
               && (platform.isEmpty() || platform == packagePlatform());
    }
} // namespace

ApiResponse requestDownloads (ApiClient& client, const Product& product, bool fromClub)
{
    using Policy = ApiClient::SessionPolicy;

    // The Club route sends the product slug as a query value, while the product route puts it in
    // the path.
    if (fromClub)
        return client.request ("GET", "/club/downloads", object ({ { "product", product.slug }, { "platform", packagePlatform() } }), Policy::ManageStored);

    return client.request ("GET", "/products/" + product.slug + "/downloads", object ({ { "platform", packagePlatform() } }), Policy::ManageStored);
}

PackageReading readProductPackage (const ApiResponse& response, const Product& product)
{
    // A transport error counts as an error here, but only as a message in readClubPackage.
    if (response.error.isNotEmpty())
        return refuse (response.error, true);

    const auto& answer = response.json;
    const bool isFree = product.kind == "free";

    // Only free products are checked, and the answer's "platform" must equal packagePlatform, so a
    // missing platform is refused unless both are empty.
    if (isFree && answer["platform"].toString() != packagePlatform())
        return refuse (text::wrongFreePlatform, true);

    const auto* downloads = packagesOf (answer);

    if (downloads == nullptr)
    {
        // A free product's answer explains itself; without a text the
        // status line would otherwise read as if nothing had gone wrong.
        const auto message = answer["message"].toString();
        // A non-free product always gets the generic text, even when the server sent a message.
        return refuse (isFree && message.isNotEmpty() ? message : text::noPurchasePackage);
    }

    // Only the first listed package is considered; nothing else in the list is read.
    auto offer = offerOf (downloads->getReference (0), answer);

    if (offer.fileName.isEmpty() || ! offer.url.startsWith ("https://"))
        return refuse (text::packageRefused);

    PackageReading reading;
    reading.offer = std::move (offer);
    return reading;
}

PackageReading readClubPackage (const ApiResponse& response, const Product& product)
{
    if (response.error.isNotEmpty())
        return refuse (response.error);

    const auto& answer = response.json;

    // The platform and product are checked only when the answer names them; empty values pass.
    if (const auto platform = answer["platform"].toString(); platform.isNotEmpty() && platform != packagePlatform())
        return refuse (text::wrongClubPlatform);

    if (const auto slug = answer["product"].toString(); slug.isNotEmpty() && slug != product.slug)
        return refuse (text::otherClubProduct);

    const auto* downloads = packagesOf (answer);

    if (downloads == nullptr)
    {
        const auto message = answer["message"].toString();
        return refuse (message.isNotEmpty() ? message : text::noClubPackage);
    }

    // Every product except the companion takes the first package.
    int chosen = 0;

    if (product.slug == companionSlug)
    {
        // This is the same array packagesOf accepted, so any index of 0 or more is within range.
        chosen = chooseCompanionPackage (answer["downloads"], product.currentVersion);

        if (chosen < 0)
            return refuse (text::noCompanionPackage);
    }

    auto offer = offerOf (downloads->getReference (chosen), answer);

    // Case-insensitive scheme plus a non-empty host. readDownloads later tightens the scheme to
    // exact lowercase.
    if (offer.fileName.isEmpty() || ! offer.url.startsWithIgnoreCase ("https://") || platform::urlHost (offer.url).isEmpty())
        return refuse (text::clubPackageRefused);

    PackageReading reading;
    reading.offer = std::move (offer);
    return reading;
}

PackageReading readDownloads (const ApiResponse& response, const Product& product, bool fromClub)
{
    // The companion always goes through the Club rules, even on the product route, so it never
    // takes a combined package.
    if (! fromClub && product.slug != companionSlug)
        return readProductPackage (response, product);

    auto reading = readClubPackage (response, product);

    // The Club rules take the scheme in any letter case; what the install job
    // downloads must be "https://" exactly, whatever its route.
    if (reading.offer && ! reading.offer->url.startsWith ("https://"))
        return refuse (text::packageRefused);

    return reading;
}

int chooseCompanionPackage (const juce::var& downloads, const juce::String& preferredVersion)
{
    const auto* packages = downloads.getArray();

    if (packages == nullptr)
        return -1;

    // The first acceptable package is the fallback. For example, with [combined, companion 1.0,
    // companion 2.0] and preferredVersion "2.0" the result is 2; with "3.0" or an empty version it
    // is 1.
    int firstMatch = -1;

    for (int i = 0; i < packages->size(); ++i)
    {
        const auto& package = packages->getReference (i);

        if (! isCompanionPackage (package))
            continue;

        if (preferredVersion.isNotEmpty() && package["version"].toString() == preferredVersion)
            return i;

        if (firstMatch < 0)
            firstMatch = i;
    }

    return firstMatch;
}
} // namespace kvl
