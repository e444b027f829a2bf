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
/** What a press of a download or install button hands to the install job:
    copies taken on the message thread, so the view may change meanwhile. */
struct InstallRequest
{
    /** The whole entry list; entries[index] is the product to install. */
    std::vector<LibraryEntry> entries;
    size_t index = 0;
    /** Save the package without installing it. */
    bool downloadOnly = false;
    /** Started from the Club overview: the Club downloads endpoint and the
        "Club/" folders. */
    bool fromClub = false;
    /** The interface language at the press, for the bilingual texts. */
    bool spanish = true;
    /** Pause and cancel of the package downloads, shared with whoever shows
        them; empty: nothing but the client's cancellation stops them. */
    std::shared_ptr<DownloadControl> control;
};

/** How the job reaches the message thread; both are called on the job's
    thread and may be empty. */
struct InstallFeedback
{
    /** Download progress 0..1, or -1 while the length is unknown or the
        installer runs. */
    std::function<void (double)> progress;
    /** A status-line text shown while the job goes on. */
    std::function<void (const juce::String&)> notice;
    /** The package download's bytes, speed and time left (TransferProgress). */
    std::function<void (const TransferSnapshot&)> transfer;
};

/** What the job hands back to the main view. */
struct InstallJobResult
{
    /** Status, body and error of the route's downloads request. */
    int status = 0;
    juce::var json;
    juce::String error;
    /** The outcome sentence; empty when the job ended with error. */
    juce::String message;
    /** The rescanned entry list after an installation; empty otherwise. */
    std::vector<LibraryEntry> entries;
    bool signedIn = false;
    /** A free product was installed: leave the Free and demos section. */
    bool leaveFree = false;
};

/** The install job: asks the account service for the product's package,
    downloads it into the download folder and, unless downloadOnly, installs
    it (with the companion effect when it is the flagship), rescans every
    entry's installations and checks the free metering application. Blocking;
    runs on the job runner's worker thread. */
InstallJobResult runInstallJob (ApiClient& client, const InstallRequest& request, const InstallFeedback& feedback);
} // namespace kvl
