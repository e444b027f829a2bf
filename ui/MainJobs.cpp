/*
 * Runs the main view's background jobs and folds their results back into the view. Jobs started
 * through run go one at a time on jobPool against the view's client; while one is busy, later
 * requests wait in waitingJobs, keyed by their label. Each job's Result returns to the message
 * thread through callAsync behind a SafePointer, and applyResult applies it in a fixed order
 * before the next waiting job starts. The timer callback decides on periodic syncs and rescans. A
 * rescan works on a copy of the entries off the message thread and afterwards merges back only the
 * installation lists that changed.
 */
#include "ui/MainComponent.h"

#include "catalog/InstallationScanner.h"
#include "platform/Foreground.h"
#include "ui/JobLog.h"
#include "ui/JobSteps.h"
#include "ui/TimerTick.h"
#include "ui/signin/SignInRules.h"

#include <algorithm>

namespace kvl
{
namespace
{
    using Policy = ApiClient::SessionPolicy;

    // Compares the two lists position by position, by bundle full path, format and version, so the
    // same installations in a different order count as different; a size mismatch returns false
    // before any element is read.
    bool sameInstallations (const std::vector<Installation>& a, const std::vector<Installation>& b)
    {
        if (a.size() != b.size())
            return false;

        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].bundle.getFullPathName() != b[i].bundle.getFullPathName()
                || a[i].format != b[i].format
                || a[i].version != b[i].version)
                return false;

        return true;
    }
} // namespace

std::vector<MainComponent::Entry> MainComponent::collect (const juce::var& library)
{
    return collectEntries (library, catalog(), scanLibraryInstallations);
}

void MainComponent::startUpJob()
{
    // Shown as under way from the view's first frame, but the work itself
    // (with the silent update check) begins once the window is up: started
    // from the constructor, its threads would compete with building and
    // mapping the window.
    const auto label = juce::String::fromUTF8 ("Detectando plugins y recuperando sesión...");
    showBusy (label);

    // The SafePointer makes the deferred call do nothing if the view is deleted before the message
    // loop reaches it.
    juce::MessageManager::callAsync ([view = SafePointer<MainComponent> (this), label]
                                     {
        auto* v = view.getComponent();

        if (v == nullptr)
            return;

        // hasEntries is read here on the message thread and captured by value, so the pool thread
        // never touches entries.
        v->submit (label, [hasEntries = ! v->entries.empty()] (ApiClient& api)
                   {
            Result result;

            // A failed restore only records its error in message; syncLibrary still runs, and
            // outcomeText later shows this message ahead of any error.
            if (const auto restored = api.restoreSession (Policy::ManageStored); restored.failed())
                result.message = restored.getErrorMessage();

            syncLibrary (api, result, hasEntries);
            return result; });
        // The update check starts as soon as the job is handed to the pool, not after the job
        // finishes.
        v->checkForApplicationUpdate (false); });
}

void MainComponent::syncLibraryJob()
{
    run ("Sincronizando biblioteca...", [hasEntries = ! entries.empty()] (ApiClient& api)
         {
            Result result;
            syncLibrary (api, result, hasEntries);
            return result; });
}

void MainComponent::run (juce::String label, Job job)
{
    // While a job runs, a request whose label is already queued replaces that queued job instead
    // of adding another. For example, three sync requests during one job leave a single queued
    // sync that runs the last closure given. Distinct labels keep their arrival order.
    if (busy)
    {
        const auto same = std::find_if (waitingJobs.begin(), waitingJobs.end(), [&label] (const auto& waiting)
                                        { return waiting.first == label; });

        if (same != waitingJobs.end())
            same->second = std::move (job);
        else
            waitingJobs.emplace_back (std::move (label), std::move (job));

        return;
    }

    showBusy (label);
    submit (label, std::move (job));
}

// Called last in applyResult, after busy is cleared. The busy check keeps queued jobs from
// starting while another job runs.
void MainComponent::startWaitingJob()
{
    if (busy || waitingJobs.empty())
        return;

    // The pair is moved out before pop_front, so the label and job outlive their removal from the
    // queue.
    auto [label, job] = std::move (waitingJobs.front());
    waitingJobs.pop_front();
    run (std::move (label), std::move (job));
}

void MainComponent::showBusy (const juce::String& label)
{
    // busy is set before anything else, so any run call from here on queues its job instead of
    // submitting it.
    busy = true;
    setStatus (label);
    updateVisibility();
    rebuildRows();
}

void MainComponent::submit (const juce::String& label, Job job)
{
    jobPool.addJob ([view = SafePointer<MainComponent> (this), shared = client, job = std::move (job), label]
                    {
            // The result lives behind a shared pointer that the message-thread callback captures;
            // applyResult then receives it by move.
            auto result = std::make_shared<Result>();
            const JobLog logged (label);

            try
            {
                *result = job (*shared);
                logged.ended (result->message, result->error);
            }
            catch (const std::exception& e)
            {
                *result = Result();
                result->message = juce::String::fromUTF8 ("La operación no pudo completarse.");
                // After an exception, the view's signed-in state follows the client's actual
                // session instead of the Result default.
                result->signedIn = shared->hasSession();
                logged.threw (e.what());
            }

            juce::MessageManager::callAsync ([view, result] {
                if (auto* v = view.getComponent())
                    v->applyResult (std::move (*result));
            }); });
}

void MainComponent::applyResult (Result result)
{
    // In a fixed order: session, PLUS and Club, entries, status line, rows.
    const bool wasSignedIn = signedIn;
    const auto challenge = result.json["challenge_id"].toString();

    applySessionState (result);
    applyPlusResult (result);
    applyClubState (result);
    applySignInProgress (result, challenge);
    applyEntries (result);
    setStatus (outcomeText (result));
    applyLibraryReach (result);
    showResult (result, challenge.isNotEmpty());
    startFollowUps (wasSignedIn, result);

    // Runs after the view shows this result but before the next queued job starts.
    if (result.afterwards)
        result.afterwards();

    // Comes last, so the queued job finds busy already cleared by applySessionState.
    startWaitingJob();
}

void MainComponent::applySessionState (const Result& result)
{
    // Cleared for every result, errors and caught exceptions included.
    busy = false;
    installing = false;
    signedIn = result.signedIn;

    // The next account must not be shown under this one's address, even
    // when its library does not answer.
    if (! signedIn)
        accountEmail.clear();
}

void MainComponent::applyClubState (const Result& result)
{
    // A freshly loaded club state replaces the old one and is timestamped. timerCallback later
    // clears that timestamp once clubFresh reports it stale.
    if (result.clubLoaded)
    {
        clubState = result.clubState;
        clubLoadedAt = steadyMilliseconds();
    }

    // Signed out with nothing loaded: the club state is dropped and clubLoadedAt becomes 0, which
    // timerCallback treats as nothing to expire. If still signed in but nothing was loaded, the
    // previous state stays.
    if (! signedIn && ! result.clubLoaded)
    {
        clubState = juce::var();
        clubLoadedAt = 0;
    }
}

void MainComponent::applySignInProgress (const Result& result, const juce::String& challenge)
{
    // A 401 clears the pending challenge and secret even while signed out. A challenge in the same
    // result is set just below, so the new challenge survives.
    if (signedIn || result.status == 401)
    {
        challengeId.clear();
        secretEditor.clear();
    }

    if (challenge.isNotEmpty())
        challengeId = challenge;

    // An empty email leaves the current address; only sign-out clears it.
    if (const auto email = result.json["email"].toString(); email.isNotEmpty())
        accountEmail = email;
}

void MainComponent::applyEntries (Result& result)
{
    // A result without entries keeps the current list, so a failed sync does not empty the cards.
    if (! result.entries.empty())
        entries = std::move (result.entries);

    if (result.leaveFree)
        freeOpen = false;
}

juce::String MainComponent::outcomeText (const Result& result) const
{
    // Precedence: message, then error, then the default line for the sign-in state.
    if (result.message.isNotEmpty())
        return result.message;

    if (result.error.isNotEmpty())
        return result.error;

    return signedIn ? t ("Biblioteca sincronizada.", "Library synchronized.")
                    : t ("Inicia sesión para gestionar tus productos.", "Sign in to manage your products.");
}

void MainComponent::showResult (const Result& result, bool challenged)
{
    updateVisibility();
    rebuildRows();
    resized();
    repaint();

    // Focus moves to the secret field only when signed out, the field is showing, and
    // secretTakesFocus agrees given the mode, the challenge, the HTTP status and whether an
    // identifier was typed.
    if (! signedIn && secretEditor.isShowing()
        && secretTakesFocus (codeMode, challenged, result.status, identifierEditor.getText().trim().isNotEmpty()))
        secretEditor.grabKeyboardFocus();
}

void MainComponent::startFollowUps (bool wasSignedIn, const Result& result)
{
    // A sign-in transition refreshes Club, and PLUS too if its tab is open. Only when no such
    // transition happened do loaded PLUS results trigger a thumbnail load.
    if (! wasSignedIn && signedIn)
    {
        refreshClub();

        if (plusOpen)
            refreshPlus();
    }
    else if (result.plusLoaded)
    {
        loadPlusThumbnails();
    }
}

void MainComponent::timerCallback()
{
    // Thumbnails are not loaded while a job runs.
    if (plusOpen && ! busy)
        loadPlusThumbnails();

    if (clubLoadedAt > 0 && ! clubFresh())
    {
        // Zeroing the timestamp makes this re-layout happen once per expiry instead of on every
        // tick.
        clubLoadedAt = 0;
        rebuildRows();
        resized();
        repaint();
    }

    TickState tick;
    tick.signedIn = signedIn;
    tick.busy = busy || dialog != nullptr; // an open dialog's answer must find the view free
    tick.foreground = platform::isForegroundProcess();
    tick.wasForeground = wasForeground;
    tick.scanInProgress = scanInProgress;
    tick.now = juce::Time::currentTimeMillis();
    tick.lastAutoRefresh = lastAutoRefresh;

    // Stored after the tick is filled, so decideTick sees both the previous and the current
    // foreground state.
    wasForeground = tick.foreground;

    switch (decideTick (tick))
    {
        case TickAction::sync:
            // Only syncs started by the timer move lastAutoRefresh; rescans leave it unchanged.
            lastAutoRefresh = tick.now;
            refresh();
            break;
        case TickAction::rescan:
            rescanInstallations();
            break;
        case TickAction::none:
            break;
    }
}

void MainComponent::rescanInstallations()
{
    // Stays true until applyRescan runs on the message thread. The lambda scans its own by-value
    // copy of entries, so the live list is not shared with the pool thread.
    scanInProgress = true;

    jobPool.addJob ([view = SafePointer<MainComponent> (this), scanned = entries]() mutable
                    {
            scanEntries (scanned);

            auto result = std::make_shared<std::vector<Entry>> (std::move (scanned));

            juce::MessageManager::callAsync ([view, result] {
                if (auto* v = view.getComponent())
                    v->applyRescan (std::move (*result));
            }); });
}

void MainComponent::applyRescan (std::vector<Entry> scanned)
{
    scanInProgress = false;

    // A job started meanwhile brings its own entries, which win.
    if (busy || entries.empty() || scanned.empty())
        return;

    bool changed = false;

    // Entries are matched by product slug. Only installations are replaced, and only when they
    // differ, so other entry fields stay as the last job left them.
    for (auto& entry : entries)
        for (const auto& fresh : scanned)
            if (fresh.product.slug == entry.product.slug && ! sameInstallations (entry.installations, fresh.installations))
            {
                entry.installations = fresh.installations;
                changed = true;
            }

    if (changed)
    {
        rebuildRows();
        resized();
        repaint();
    }
}
} // namespace kvl
