/*
 * Installs several selected products in one pass. Each product is downloaded and prepared in turn,
 * then every package that got ready goes through a single run of the system installer, and finally
 * a per-item report is built. The flagship brings in its companion effect unless the companion is
 * selected too. Failures are kept as text per preparation. A stop of the download control or the
 * client's cancellation is checked before each download and before installing.
 */
#include "install/BatchInstall.h"

#include "install/InstallOutcome.h"
#include "install/InstallRecording.h"
#include "install/PackageFetch.h"
#include "install/PackageInstaller.h"
#include "install/PackageOffer.h"
#include "install/PackageTargets.h"
#include "platform/Bilingual.h"

#include <algorithm>
#include <optional>

namespace kvl
{
namespace
{
    /** A package of the batch on its way to the system installer. */
    struct Preparation
    {
        juce::String failure; ///< what went wrong before the installer; empty while all is well
        // Set before any stop check, so the report can name the offered version even when the
        // download fails.
        juce::String version;
        // Set only after a completed download; install() uses it to record the installation.
        const Product* product = nullptr;
        juce::File file; ///< the verified download
        PreparedPackage package;
        // Taken from the installer's outcome; it stays false for anything that never reached the
        // installer.
        bool installed = false;
    };

    /** One product of the batch, with the companion effect for the flagship. */
    struct Item
    {
        // The position in request.entries, not in the batch's own order.
        size_t index = 0;
        Preparation own;
        // Present only for the flagship, and only when the companion is not selected separately.
        std::optional<Preparation> companion;
    };

    // Keeps references to the client, the request and the feedback, so it must not outlive the
    // runBatchInstall call that builds it.
    class Batch
    {
    public:
        Batch (ApiClient& c, const BatchInstallRequest& r, const BatchFeedback& f)
            : client (c),
              request (r),
              feedback (f)
        {
        }

        BatchInstallResult run()
        {
            // Indices beyond the entries are skipped without a report item.
            for (const auto index : request.indices)
                if (index < request.entries.size())
                    items.push_back (prepareItem (index));

            // A stop during preparation skips the installer entirely; report() then gives every
            // unfinished preparation the stop text.
            if (! stopped())
                install();

            return report();
        }

    private:
        // Without a control of the request's own, falls back to the member unstoppable, a
        // default-constructed control.
        const DownloadControl& control() const { return request.control != nullptr ? *request.control : unstoppable; }

        bool stopped() const { return control().stopRequested() || client.isCancelled(); }

        Item prepareItem (size_t index)
        {
            Item item;
            item.index = index;
            const auto& product = request.entries[index].product;
            auto response = requestDownloads (client, product, false);
            const auto reading = readDownloads (response, product, false);

            if (! reading.offer)
                item.own.failure = reading.failure;
            else
                prepareOffer (item.own, *reading.offer, product, packageFolder (product, false), index);

            // The companion is prepared even when the flagship's own offer or download failed.
            if (product.slug == flagshipSlug && ! isInBatch (companionSlug))
                item.companion = prepareCompanion (index);

            return item;
        }

        bool isInBatch (const juce::String& slug) const
        {
            return std::any_of (request.indices.begin(), request.indices.end(), [this, &slug] (size_t index)
                                { return index < request.entries.size() && request.entries[index].product.slug == slug; });
        }

        Preparation prepareCompanion (size_t flagshipIndex)
        {
            Preparation companion;
            const auto* entry = findEntry (request.entries, companionSlug);

            if (entry == nullptr)
            {
                companion.failure = juce::CharPointer_UTF8 ("Velmira FX no est\xc3\xa1 en el cat\xc3\xa1logo local.");
                return companion;
            }

            const auto reading = readClubPackage (requestDownloads (client, entry->product, false), entry->product);

            if (! reading.offer)
                companion.failure = reading.failure;
            else
                prepareOffer (companion, *reading.offer, entry->product, companionPackageFolder (false), flagshipIndex);

            return companion;
        }

        /** Downloads the offer and gets it ready for the installer. */
        void prepareOffer (Preparation& preparation, const PackageOffer& offer, const Product& product, const juce::File& folder, size_t reportedIndex)
        {
            preparation.version = offer.version;

            // Checked before each download, so a stop halts the downloads still to come in the
            // batch.
            if (stopped())
            {
                preparation.failure = stopText();
                return;
            }

            const TransferReport report = [this, reportedIndex] (const TransferSnapshot& snapshot)
            {
                if (feedback.transfer)
                    feedback.transfer (reportedIndex, snapshot);
            };

            const auto fetched = fetchPackage (client, offer, product.slug, folder, request.spanish, &control(), report);

            // Any end other than completed, a pause or cancel included, leaves the outcome's error
            // text as the failure.
            if (fetched.outcome.end != DownloadEnd::completed)
            {
                preparation.failure = fetched.outcome.error;
                return;
            }

            preparation.product = &product;
            preparation.file = fetched.file;
            // Only the client's cancellation reaches preparation; the download control is not
            // passed here.
            preparation.package = preparePackage (fetched.file, isCancelled(), request.spanish);

            if (preparation.package.result.failed())
                preparation.failure = preparation.package.result.getErrorMessage();
        }

        std::function<bool()> isCancelled() const
        {
            // Captures the client by reference, so the function must not be called once the client
            // is gone.
            return [&client = client]
            { return client.isCancelled(); };
        }

        juce::String stopText() const
        {
            // Cancel is checked before pause; with neither requested, the stop came from the
            // client and a fixed text is used.
            if (control().requested() == DownloadControl::Stop::cancel)
                return platform::bilingual (request.spanish, "Descarga cancelada.", "Download cancelled.");

            if (control().requested() == DownloadControl::Stop::pause)
                return platform::bilingual (request.spanish, "Descarga en pausa.", "Download paused.");

            return juce::CharPointer_UTF8 ("Instalacion cancelada.");
        }

        /** Every prepared package through one run of the system installer. */
        void install()
        {
            std::vector<Preparation*> ready;

            for (auto& item : items)
                for (auto* preparation : { &item.own, item.companion ? &*item.companion : nullptr })
                    if (preparation != nullptr && preparation->failure.isEmpty() && preparation->package.mac != nullptr)
                        ready.push_back (preparation);

            if (ready.empty())
                return;

            if (feedback.installing)
                feedback.installing();

            std::vector<detail::PreparedMacPackage*> packages;

            for (auto* preparation : ready)
                packages.push_back (preparation->package.mac.get());

            std::vector<PackageInstallOutcome> outcomes;
            // The loop below reads results and outcomes at the same positions as ready.
            const auto results = detail::installPreparedMacPackages (packages, outcomes, isCancelled(), {});

            for (size_t i = 0; i < ready.size(); ++i)
            {
                // The installed flag and the failure text are set independently, so an installed
                // package can still carry the installer's message.
                ready[i]->installed = outcomes[i].installed;

                if (results[i].failed())
                    ready[i]->failure = results[i].getErrorMessage();

                if (ready[i]->installed)
                    recordInstallation (*ready[i]->product, ready[i]->version, ready[i]->file, false);
            }
        }

        /** Stop text for what never got as far as the installer because
            the batch stopped. */
        void markUnfinished (Preparation& preparation) const
        {
            // Only preparations that were neither installed nor failed get the stop text; an
            // existing failure message is kept.
            if (! preparation.installed && preparation.failure.isEmpty())
                preparation.failure = stopText();
        }

        BatchInstallResult report()
        {
            BatchInstallResult result;
            // Works on a copy, so request.entries keeps the entries as they were before the batch.
            auto entries = request.entries;
            const auto anyInstalled = std::any_of (items.begin(), items.end(), [] (const Item& item)
                                                   { return item.own.installed || (item.companion && item.companion->installed); });

            // One rescan covers every item; when nothing was installed, the entries are left
            // unscanned and result.entries is not set.
            if (anyInstalled)
                scanEntries (entries);

            int installed = 0;

            for (auto& item : items)
            {
                markUnfinished (item.own);

                if (item.companion)
                    markUnfinished (*item.companion);

                BatchItemOutcome outcome;
                outcome.index = item.index;
                outcome.installed = item.own.installed;
                // A failure of the product's own package takes priority; otherwise the message
                // comes from the rescanned entries and may mention the companion.
                outcome.message = item.own.failure.isNotEmpty() ? item.own.failure : outcomeMessage (item, entries);
                // Only the product's own installation counts toward the summary, never its
                // companion.
                installed += outcome.installed ? 1 : 0;
                result.items.push_back (outcome);
            }

            if (anyInstalled)
                result.entries = std::move (entries);

            result.summary = batchSummary (installed, (int) items.size(), request.spanish);
            result.signedIn = client.hasSession();
            return result;
        }

        juce::String outcomeMessage (const Item& item, std::vector<LibraryEntry>& entries) const
        {
            std::optional<juce::String> companionProblem;

            // A prepared companion gives its own failure, empty on success; a flagship whose
            // companion was selected separately takes that item's failure; otherwise there is no
            // companion to report.
            if (item.companion)
                companionProblem = item.companion->failure;
            else if (request.entries[item.index].product.slug == flagshipSlug)
                companionProblem = companionFailureInBatch();

            return installOutcomeMessage (entries, item.index, item.own.version, request.spanish, companionProblem);
        }

        /** The failure of the companion effect's own item in the batch. */
        juce::String companionFailureInBatch() const
        {
            // Returns the first matching item's failure, or an empty string when the companion is
            // not in the batch.
            for (const auto& item : items)
                if (request.entries[item.index].product.slug == companionSlug)
                    return item.own.failure;

            return {};
        }

        ApiClient& client;
        const BatchInstallRequest& request;
        const BatchFeedback& feedback;
        const DownloadControl unstoppable;
        std::vector<Item> items;
    };
} // namespace

BatchInstallResult runBatchInstall (ApiClient& client, const BatchInstallRequest& request, const BatchFeedback& feedback)
{
    // Each call builds a fresh Batch, so no items or failures carry over between batches.
    return Batch (client, request, feedback).run();
}

juce::String batchSummary (int installed, int total, bool spanish)
{
    // Example: 2 installed of 3 in English gives "2 of 3 updated".
    return juce::String (installed) + (spanish ? " de " : " of ") + juce::String (total) + (spanish ? " actualizados" : " updated");
}
} // namespace kvl
