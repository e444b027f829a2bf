#pragma once

#include "install/PackageOffer.h"
#include "install/ResumableDownload.h"

namespace kvl
{
/** An offered package downloaded into a folder of the download folder. */
struct FetchedPackage
{
    DownloadOutcome outcome;

    /** Where the package now is (when the outcome completed). */
    juce::File file;
};

/** Downloads the offer for the product into folder under a free name
    (freePackageTarget), continuing a partial left by an earlier attempt for
    the same product and version, and trying again by itself after drops and
    stalls. control may be null (nothing stops it but the client's
    cancellation). */
FetchedPackage fetchPackage (ApiClient& client,
                             const PackageOffer& offer,
                             const juce::String& productSlug,
                             const juce::File& folder,
                             bool spanish,
                             const DownloadControl* control,
                             const TransferReport& report);
} // namespace kvl
