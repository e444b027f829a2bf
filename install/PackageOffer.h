#pragma once

#include "catalog/Catalog.h"
#include "service/ApiClient.h"

#include <optional>

namespace kvl
{
/** The flagship instrument, whose installation brings its companion effect. */
inline constexpr const char* flagshipSlug = "tavrin-velmira";

/** The companion effect that comes with the flagship. */
inline constexpr const char* companionSlug = "tavrin-velmira-fx";

/** One package the account service offers: a safe local file name, the
    HTTPS address it is fetched from and its version. */
struct PackageOffer
{
    juce::String fileName;
    juce::String url;
    juce::String version;
};

/** A downloads answer read for one product: the package to fetch, or the
    text that ends the install job. failureIsError says that the text travels
    as the job's error rather than its message. */
struct PackageReading
{
    std::optional<PackageOffer> offer;
    juce::String failure;
    bool failureIsError = false;
};

/** GET "/club/downloads" (fromClub) or "/products/<slug>/downloads" for the
    platform. */
ApiResponse requestDownloads (ApiClient& client, const Product& product, bool fromClub);

/** Reads an answer of "/products/<slug>/downloads" for an ordinary product:
    the first package offered (the server filters by platform). */
PackageReading readProductPackage (const ApiResponse& response, const Product& product);

/** Reads a Club answer, or any answer for the companion effect: the answer
    must be for this platform and product, and the companion takes only a
    package of its own (never a combined one), preferring its catalog version. */
PackageReading readClubPackage (const ApiResponse& response, const Product& product);

/** Reads the answer of requestDownloads with the rules of its route. */
PackageReading readDownloads (const ApiResponse& response, const Product& product, bool fromClub);

/** The index in downloads of the companion's package: the first element
    whose safe file name is the companion's alone, with an installer
    extension and, when it names one, this platform; among those the first
    of preferredVersion wins. -1 when nothing fits. */
int chooseCompanionPackage (const juce::var& downloads, const juce::String& preferredVersion);
} // namespace kvl
