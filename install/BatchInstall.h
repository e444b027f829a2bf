#pragma once

#include "catalog/LibraryEntry.h"
#include "install/DownloadControl.h"
#include "install/TransferProgress.h"
#include "service/ApiClient.h"

#include <functional>
#include <memory>
#include <vector>

namespace kvl
{
/** Several products to install at once ("Update all"): copies taken when
    the batch starts, as for one installation. */
struct BatchInstallRequest
{
    std::vector<LibraryEntry> entries;

    /** The products to install, as indices into entries, in order. */
    std::vector<size_t> indices;

    bool spanish = true;

    /** Pause and cancel of the downloads; a stop ends the batch before
        anything is installed. Empty: only the client's cancellation. */
    std::shared_ptr<DownloadControl> control;
};

/** How the batch reaches the message thread; called on the job's thread,
    each may be empty. */
struct BatchFeedback
{
    /** The download of entries[index]. */
    std::function<void (size_t index, const TransferSnapshot&)> transfer;

    /** The batch has reached the system installer. */
    std::function<void()> installing;
};

/** One product's outcome, reported on its own. */
struct BatchItemOutcome
{
    size_t index = 0;
    bool installed = false;
    juce::String message;
};

struct BatchInstallResult
{
    std::vector<BatchItemOutcome> items; ///< in the order of the request's indices
    std::vector<LibraryEntry> entries; ///< rescanned when anything was installed; empty otherwise
    juce::String summary; ///< "k of N updated" / "k de N actualizados"
    bool signedIn = false;
};

/** Downloads and verifies every product's package first (the companion
    effect comes with the flagship), then installs all of them in one run of
    the system installer behind one administrator prompt. One product's
    failure never stops the others. Blocking; on the job runner's worker
    thread. */
BatchInstallResult runBatchInstall (ApiClient& client, const BatchInstallRequest& request, const BatchFeedback& feedback);

/** "k of N updated" / "k de N actualizados". */
juce::String batchSummary (int installed, int total, bool spanish);
} // namespace kvl
