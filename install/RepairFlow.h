#pragma once

#include "install/InstallFlow.h"
#include "install/InstallRecord.h"
#include "install/PackageOffer.h"

#include <optional>

namespace kvl
{
/** What the repair button hands to the repair job (copies, as for an
    installation). */
struct RepairRequest
{
    std::vector<LibraryEntry> entries;
    size_t index = 0;
    bool spanish = true;
};

/** The package of the recorded version in a downloads answer: among the
    packages of exactly that version (for this platform, with a safe file
    name and an HTTPS address) the one of the recorded file name, else the
    first; for the companion effect only a package of its own. Nothing when
    the version is no longer offered. */
std::optional<PackageOffer> recordedPackageOffer (const juce::var& answer, const Product& product, const InstallRecord& record);

/** The repair job: reads the product's install record, downloads the
    recorded version again through the normal package download, installs it,
    records it anew and rescans every entry. Without a usable record it
    ends with a message saying that the product must be installed again.
    Blocking; runs on the job runner's worker thread. */
InstallJobResult runRepairJob (ApiClient& client, const RepairRequest& request, const InstallFeedback& feedback);
} // namespace kvl
