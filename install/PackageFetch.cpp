/*
 * Builds a download request for an offered package and hands it to the resumable downloader,
 * returning the outcome together with the file the package was saved under.
 */
#include "install/PackageFetch.h"

#include "install/PackageTargets.h"

namespace kvl
{
FetchedPackage fetchPackage (ApiClient& client,
                             const PackageOffer& offer,
                             const juce::String& productSlug,
                             const juce::File& folder,
                             bool spanish,
                             const DownloadControl* control,
                             const TransferReport& report)
{
    PackageDownloadRequest request;
    request.url = offer.url;
    request.target = freePackageTarget (folder, offer.fileName);
    // The partial is keyed by the offered name, so an earlier partial is found again even when the
    // target got a free variant name.
    request.partialName = offer.fileName;
    request.identity = { productSlug, offer.version };
    request.spanish = spanish;

    // Without a control of the caller's, one that nobody stops.
    const DownloadControl unstoppable;

    // The local control lives until downloadPackage returns, so a reference to it is safe for the
    // whole call.
    return { downloadPackage (client, request, control != nullptr ? *control : unstoppable, report), request.target };
}
} // namespace kvl
