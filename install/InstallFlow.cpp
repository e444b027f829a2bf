#include "install/InstallFlow.h"

#include "catalog/InstallationScanner.h"
#include "install/InstallRecording.h"
#include "install/PackageInstaller.h"
#include "install/PackageOffer.h"
#include "install/PackageTargets.h"
#include "platform/Bilingual.h"

#include <algorithm>

namespace kvl
{
namespace
{
    namespace text
    {
        const juce::String companionMissing = juce::CharPointer_UTF8 ("Velmira FX no est\xc3\xa1 en el cat\xc3\xa1logo local.");
        const juce::String companionPrefix = juce::CharPointer_UTF8 (" Velmira FX: ");
        const juce::String companionNotDetected = juce::CharPointer_UTF8 (" Velmira FX: el instalador termin\xc3\xb3, pero no se detecta AU/VST3.");
        const juce::String companionInstalled = juce::CharPointer_UTF8 (" Velmira FX instalado tambi\xc3\xa9n.");
    } // namespace text

    const LibraryEntry* findEntry (const std::vector<LibraryEntry>& entries, const juce::String& slug)
    {
        const auto found = std::find_if (entries.begin(), entries.end(), [&] (const LibraryEntry& e)
                                         { return e.product.slug == slug; });
        return found != entries.end() ? &*found : nullptr;
    }

    /** Downloads and installs the companion effect next to the flagship;
        the text of what went wrong, or empty. */
    juce::String installCompanion (ApiClient& client,
                                   const std::vector<LibraryEntry>& entries,
                                   bool fromClub,
                                   const InstallFeedback& feedback,
                                   const std::function<bool()>& cancelled)
    {
        const auto* companion = findEntry (entries, companionSlug);

        if (companion == nullptr)
            return text::companionMissing;

        const auto& product = companion->product;
        const auto reading = readClubPackage (requestDownloads (client, product, fromClub), product);

        if (! reading.offer)
            return reading.failure;

        const auto target = freePackageTarget (companionPackageFolder (fromClub), reading.offer->fileName);

        if (const auto downloaded = client.download (reading.offer->url, target, feedback.progress); downloaded.failed())
            return downloaded.getErrorMessage();

        PackageInstallOutcome outcome;

        if (const auto installed = installPackage (target, product, outcome, cancelled); installed.failed())
            return installed.getErrorMessage();

        recordInstallation (product, reading.offer->version, target, fromClub);
        return {};
    }

    /** After an update of the free metering application, every entry of it
        is checked against the version just installed; a passing entry's
        library item takes that version so its row shows it as current. The
        first failure's text, or empty. */
    juce::String confirmFreeUpdate (std::vector<LibraryEntry>& entries, const juce::String& slug, const juce::String& version)
    {
        juce::String failure;

        for (auto& entry : entries)
        {
            if (entry.product.slug != slug)
                continue;

            if (const auto valid = validateLevelScopeUpdate (entry.product, entry.installations, version); valid.failed())
            {
                if (failure.isEmpty())
                    failure = valid.getErrorMessage();

                continue;
            }

            if (version.isNotEmpty() && entry.item.isObject())
            {
                // The item object is shared with the view's own entries; the
                // copy changed here must not be seen there before the result
                // is applied.
                entry.item = entry.item.clone();
                entry.item.getDynamicObject()->setProperty ("current_version", version);
            }
        }

        return failure;
    }

    juce::String companionSentence (const juce::String& problem, const std::vector<LibraryEntry>& entries)
    {
        if (problem.isNotEmpty())
            return text::companionPrefix + problem;

        const auto* companion = findEntry (entries, companionSlug);

        if (companion == nullptr || companion->installations.empty())
            return text::companionNotDetected;

        return text::companionInstalled;
    }

    void installSteps (ApiClient& client, const InstallRequest& request, const InstallFeedback& feedback, InstallJobResult& result)
    {
        const auto& product = request.entries[request.index].product;
        auto response = requestDownloads (client, product, request.fromClub);
        const auto reading = readDownloads (response, product, request.fromClub);

        result.status = response.status;
        result.json = std::move (response.json);
        result.error = std::move (response.error);

        if (! reading.offer)
        {
            (reading.failureIsError ? result.error : result.message) = reading.failure;
            return;
        }

        const auto& offer = *reading.offer;
        const auto target = freePackageTarget (packageFolder (product, request.fromClub), offer.fileName);

        if (const auto downloaded = client.download (offer.url, target, feedback.progress); downloaded.failed())
        {
            result.message = downloaded.getErrorMessage();
            return;
        }

        if (request.downloadOnly)
        {
            result.message = platform::bilingual (request.spanish, "Descarga completada. Pulsa INSTALAR para instalar el plugin.", "Download complete. Click INSTALL to install the plugin.");
            return;
        }

        if (feedback.progress)
            feedback.progress (-1.0);

        if (feedback.notice)
            feedback.notice (platform::bilingual (request.spanish, "Descomprimiendo e instalando el plugin...", "Extracting and installing the plugin..."));

        // Closing the application cancels the client; the installation
        // stops at its next cancellation point.
        const std::function<bool()> cancelled = [&client]
        { return client.isCancelled(); };

        PackageInstallOutcome outcome;

        if (const auto installed = installPackage (target, product, outcome, cancelled); installed.failed())
        {
            result.message = installed.getErrorMessage();
            return;
        }

        recordInstallation (product, offer.version, target, request.fromClub);

        const bool flagship = product.slug == flagshipSlug;
        juce::String companionProblem;

        if (flagship)
            companionProblem = installCompanion (client, request.entries, request.fromClub, feedback, cancelled);

        result.leaveFree = product.kind == "free";

        auto entries = request.entries;

        scanEntries (entries);

        const bool detected = ! entries[request.index].installations.empty();
        const auto validation = product.kind == "free" ? confirmFreeUpdate (entries, product.slug, offer.version) : juce::String();

        if (validation.isNotEmpty())
            result.message = validation;
        else if (detected)
            result.message = platform::bilingual (request.spanish, "Plugin instalado. Vuelve a abrir tu DAW para utilizarlo.", "Plugin installed. Reopen your DAW to use it.");
        else
            result.message = platform::bilingual (request.spanish,
                                                  "El instalador ha terminado, pero no se detecta el plugin. Comprueba su registro en Descargas.",
                                                  "The installer finished, but the plugin was not detected. Check its log in Downloads.");

        if (flagship)
            result.message += companionSentence (companionProblem, entries);

        result.entries = std::move (entries);
    }
} // namespace

InstallJobResult runInstallJob (ApiClient& client, const InstallRequest& request, const InstallFeedback& feedback)
{
    InstallJobResult result;

    if (request.index < request.entries.size())
        installSteps (client, request, feedback, result);

    result.signedIn = client.hasSession();
    return result;
}
} // namespace kvl
