/*
 * Runs one install job on a worker thread. It asks the account service for the product's offer,
 * downloads the package with progress passed through the feedback callbacks and, unless only
 * downloading, runs the installer and records the installation; for the flagship it then installs
 * the companion the same way. Afterwards every entry is rescanned and an outcome sentence is
 * built. A failure ends the job early with its text in the result. The request's control pauses or
 * cancels the downloads, and the client's cancellation stops the installer.
 */
#include "install/InstallFlow.h"

#include "catalog/InstallationScanner.h"
#include "install/InstallOutcome.h"
#include "install/InstallRecording.h"
#include "install/PackageFetch.h"
#include "install/PackageInstaller.h"
#include "install/PackageOffer.h"
#include "install/PackageTargets.h"
#include "platform/Bilingual.h"

namespace kvl
{
namespace
{
    namespace text
    {
        const juce::String companionMissing = juce::CharPointer_UTF8 ("Velmira FX no est\xc3\xa1 en el cat\xc3\xa1logo local.");
    } // namespace text

    /** The download's reports as the feedback wants them: a bar's value
        and, for a view that shows more, the whole snapshot. */
    TransferReport reportTo (const InstallFeedback& feedback)
    {
        // The feedback is captured by value, so the report stays valid after this function
        // returns; each empty callback is skipped.
        return [feedback] (const TransferSnapshot& snapshot)
        {
            if (feedback.progress)
                feedback.progress (progressFraction (snapshot));

            if (feedback.transfer)
                feedback.transfer (snapshot);
        };
    }

    /** Downloads and installs the companion effect next to the flagship;
        the text of what went wrong, or empty. */
    juce::String installCompanion (ApiClient& client,
                                   const InstallRequest& request,
                                   const InstallFeedback& feedback,
                                   const std::function<bool()>& cancelled)
    {
        const auto& entries = request.entries;
        const auto fromClub = request.fromClub;

        const auto* companion = findEntry (entries, companionSlug);

        if (companion == nullptr)
            return text::companionMissing;

        const auto& product = companion->product;
        // The companion's offer is read with readClubPackage, and any failure comes back as text
        // rather than into the result's fields.
        const auto reading = readClubPackage (requestDownloads (client, product, fromClub), product);

        if (! reading.offer)
            return reading.failure;

        // The companion goes to its own folder but shares the request's control and progress
        // reporting, so a pause or cancel stops this download too.
        const auto fetched = fetchPackage (client, *reading.offer, product.slug, companionPackageFolder (fromClub), request.spanish, request.control.get(), reportTo (feedback));

        if (fetched.outcome.end != DownloadEnd::completed)
            return fetched.outcome.error;

        PackageInstallOutcome outcome;

        // A failed installation returns before recordInstallation, so a companion that did not
        // install is never recorded.
        if (const auto installed = installPackage (fetched.file, product, outcome, cancelled, request.spanish); installed.failed())
            return installed.getErrorMessage();

        recordInstallation (product, reading.offer->version, fetched.file, fromClub);
        return {};
    }

    void installSteps (ApiClient& client, const InstallRequest& request, const InstallFeedback& feedback, InstallJobResult& result)
    {
        const auto& product = request.entries[request.index].product;
        auto response = requestDownloads (client, product, request.fromClub);
        const auto reading = readDownloads (response, product, request.fromClub);

        // The response's status, body and error are copied before the offer is checked, so the
        // view gets them even when no package is offered.
        result.status = response.status;
        result.json = std::move (response.json);
        result.error = std::move (response.error);

        // The reading decides whether its failure counts as an error, and so goes into error, or
        // as an ordinary outcome sentence.
        if (! reading.offer)
        {
            (reading.failureIsError ? result.error : result.message) = reading.failure;
            return;
        }

        const auto& offer = *reading.offer;
        const auto fetched = fetchPackage (client, offer, product.slug, packageFolder (product, request.fromClub), request.spanish, request.control.get(), reportTo (feedback));

        // A paused or cancelled download also ends here, its text going into message rather than
        // error.
        if (fetched.outcome.end != DownloadEnd::completed)
        {
            result.message = fetched.outcome.error;
            return;
        }

        const auto& target = fetched.file;

        // Only downloading stops once the file is saved: no installer and no rescan, so
        // result.entries stays empty.
        if (request.downloadOnly)
        {
            result.message = platform::bilingual (request.spanish, "Descarga completada. Pulsa INSTALAR para instalar el plugin.", "Download complete. Click INSTALL to install the plugin.");
            return;
        }

        // -1 turns the bar indeterminate while the installer runs, since it reports no fraction.
        if (feedback.progress)
            feedback.progress (-1.0);

        if (feedback.notice)
            feedback.notice (platform::bilingual (request.spanish, "Descomprimiendo e instalando el plugin...", "Extracting and installing the plugin..."));

        // Closing the application cancels the client; the installation
        // stops at its next cancellation point.
        const std::function<bool()> cancelled = [&client]
        { return client.isCancelled(); };

        PackageInstallOutcome outcome;

        if (const auto installed = installPackage (target, product, outcome, cancelled, request.spanish); installed.failed())
        {
            result.message = installed.getErrorMessage();
            return;
        }

        // The flagship is recorded before its companion is tried, so its record exists even when
        // the companion fails.
        recordInstallation (product, offer.version, target, request.fromClub);

        const bool flagship = product.slug == flagshipSlug;
        juce::String companionProblem;

        // companionProblem stays empty when the companion went well; handing it over as an
        // optional only for the flagship is what makes installOutcomeMessage add the companion's
        // sentence.
        if (flagship)
            companionProblem = installCompanion (client, request, feedback, cancelled);

        result.leaveFree = product.kind == "free";

        // The rescan works on a copy, leaving the request's list as it was; the rescanned list
        // travels back in the result.
        auto entries = request.entries;

        scanEntries (entries);

        result.message = installOutcomeMessage (entries, request.index, offer.version, request.spanish, flagship ? std::optional (companionProblem) : std::nullopt);
        result.entries = std::move (entries);
    }
} // namespace

InstallJobResult runInstallJob (ApiClient& client, const InstallRequest& request, const InstallFeedback& feedback)
{
    InstallJobResult result;

    // An index past the list leaves every field at its default except signedIn.
    if (request.index < request.entries.size())
        installSteps (client, request, feedback, result);

    result.signedIn = client.hasSession();
    return result;
}
} // namespace kvl
