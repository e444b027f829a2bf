/*
 * Reinstalls the version an install record names. runRepairJob checks the index and reports the
 * session state. repairSteps reads the record, requests the downloads, picks one through
 * recordedPackageOffer, downloads it into the recorded folder, installs it, records it and
 * rescans. Each failing step puts its text in result.message and returns, so no later step runs on
 * a missing record, offer, download or installation.
 */
#include "install/RepairFlow.h"

#include "install/InstallRecordStore.h"
#include "install/InstallRecording.h"
#include "install/PackageDownload.h"
#include "install/PackageInstaller.h"
#include "install/PackageTargets.h"
#include "platform/Bilingual.h"

namespace kvl
{
namespace
{
    bool isUsablePackage (const juce::var& package, const InstallRecord& record)
    {
        const auto platform = package["platform"].toString();

        return package["version"].toString() == record.version && record.version.isNotEmpty()
               && (platform.isEmpty() || platform == packagePlatform())
               && safePackageFilename (package["filename"].toString()).isNotEmpty()
               && package["url"].toString().startsWith ("https://");
    }

    int preferredIndex (const juce::Array<juce::var>& candidates, const Product& product, const InstallRecord& record)
    {
        // For the companion product the choice is chooseCompanionPackage's alone; its index still
        // meets the negative check in recordedPackageOffer.
        if (product.slug == companionSlug)
            return chooseCompanionPackage (juce::var (candidates), record.version);

        // Otherwise the candidate whose safe file name equals the recorded package name wins:
        // candidates [a.pkg, b.pkg] give 1 for a record of b.pkg, and 0 for c.pkg.
        for (int i = 0; i < candidates.size(); ++i)
            if (safePackageFilename (candidates[i]["filename"].toString()) == record.packageName)
                return i;

        return candidates.isEmpty() ? -1 : 0;
    }

    void repairSteps (ApiClient& client, const RepairRequest& request, const InstallFeedback& feedback, InstallJobResult& result)
    {
        const auto& product = request.entries[request.index].product;
        const auto reading = readInstallRecord (product);

        if (! reading.record.has_value())
        {
            result.message = request.spanish ? "Para reparar " + product.name + juce::String::fromUTF8 (" hace falta el registro que el programa guarda al instalarlo. Vuelve a instalarlo.")
                                             : "Repairing " + product.name + " needs the record the program keeps when it installs it. Install it again.";
            return;
        }

        const auto& record = *reading.record;
        auto response = requestDownloads (client, product, record.fromClub);
        // Status and error are copied before the early return, so a failed request still reports
        // them.
        result.status = response.status;
        result.error = response.error;

        if (response.error.isNotEmpty())
            return;

        const auto offer = recordedPackageOffer (response.json, product, record);
        result.json = std::move (response.json);

        if (! offer.has_value())
        {
            result.message = request.spanish ? juce::String::fromUTF8 ("La versión ") + record.version + " de " + product.name + " ya no se ofrece para descargar."
                                             : "Version " + record.version + " of " + product.name + " is no longer offered for download.";
            return;
        }

        // The download goes to the file that freePackageTarget gives for the offer's name in the
        // folder matching the record's club flag.
        const auto target = freePackageTarget (packageFolder (product, record.fromClub), offer->fileName);

        if (const auto downloaded = client.download (offer->url, target, feedback.progress); downloaded.failed())
        {
            result.message = downloaded.getErrorMessage();
            return;
        }

        if (feedback.progress)
            feedback.progress (-1.0);

        if (feedback.notice)
            feedback.notice (platform::bilingual (request.spanish, "Reinstalando ", "Reinstalling ") + product.name + "...");

        PackageInstallOutcome outcome;

        // The installer's cancel check reads the client's cancel state, so a cancel during
        // installation reaches installPackage.
        if (const auto installed = installPackage (target, product, outcome, [&client]
                                                   { return client.isCancelled(); });
            installed.failed())
        {
            result.message = installed.getErrorMessage();
            return;
        }

        // Recorded only after a successful install, keeping the record's version and club flag.
        recordInstallation (product, record.version, target, record.fromClub);

        // The request's entries are copied and rescanned, so the result carries the library as it
        // stands after the repair.
        auto entries = request.entries;
        scanEntries (entries);
        result.entries = std::move (entries);
        result.message = product.name + " " + record.version + (request.spanish ? " reparado." : " repaired.");
    }
} // namespace

std::optional<PackageOffer> recordedPackageOffer (const juce::var& answer, const Product& product, const InstallRecord& record)
{
    juce::Array<juce::var> candidates;

    // A missing or non-array downloads field leaves no candidates, and so no offer.
    if (const auto* downloads = answer["downloads"].getArray())
        for (const auto& package : *downloads)
            if (isUsablePackage (package, record))
                candidates.add (package);

    const auto index = preferredIndex (candidates, product, record);

    if (index < 0)
        return std::nullopt;

    const auto& chosen = candidates.getReference (index);
    return PackageOffer { safePackageFilename (chosen["filename"].toString()), chosen["url"].toString(), record.version };
}

InstallJobResult runRepairJob (ApiClient& client, const RepairRequest& request, const InstallFeedback& feedback)
{
    InstallJobResult result;

    // An index past the entries skips every step, leaving a default result with only signedIn set.
    if (request.index < request.entries.size())
        repairSteps (client, request, feedback, result);

    result.signedIn = client.hasSession();
    return result;
}
} // namespace kvl
