#include "ui/MainComponent.h"

#include "kvl/BuildSettings.h"
#include "ui/settings/UpdateProgress.h"

namespace kvl
{
namespace
{
    /** A predicate telling whether the pool has asked the job running this
        call to stop. The current job is known only on the job's own thread,
        so it is looked up here; the predicate may then be asked from any
        thread while the job runs. */
    std::function<bool()> jobStopRequested()
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        return [job]
        { return job != nullptr && job->shouldExit(); };
    }
} // namespace

void MainComponent::checkForApplicationUpdate (bool manual)
{
    if (checkingForUpdate || downloadingUpdate)
        return;

    checkingForUpdate = true;

    if (manual)
    {
        updateStatus = t ("Consultando el canal oficial...", "Checking the official update channel...");
        syncSettingsPanel();
    }

    const auto running = settingsVersion();

    jobPool.addJob ([view = SafePointer<MainComponent> (this), running]
                    {
            // Closing the program stops the check: the view waits for its
            // jobs when it goes, and a stalled channel must not hold it.
            auto checked = std::make_shared<update::CheckResult> (
                update::check (update::manifestUrl(), running, build::updatePublicKey, false, jobStopRequested()));

            juce::MessageManager::callAsync ([view, checked] {
                if (auto* v = view.getComponent())
                    v->applyUpdateCheck (*checked);
            }); });
}

void MainComponent::applyUpdateCheck (const update::CheckResult& checked)
{
    checkingForUpdate = false;

    if (checked.result.failed())
    {
        updateStatus = checked.result.getErrorMessage();
    }
    else if (checked.updateAvailable)
    {
        availableUpdate = checked.release;
        const auto& version = checked.release.version;
        updateStatus = t ("Nueva versión ", "New version ") + version
                       + t (" disponible. Descarga verificada antes de instalar.", " available. Download will be verified before installation.");

        if (! settingsOpen)
            openSettings();
    }
    else
    {
        availableUpdate.reset();
        updateStatus = t ("KVL Software Center está al día.", "KVL Software Center is up to date.");
    }

    syncSettingsPanel();
}

void MainComponent::downloadApplicationUpdate()
{
    if (downloadingUpdate || checkingForUpdate || ! availableUpdate.has_value())
        return;

    const auto release = *availableUpdate;
    downloadingUpdate = true;
    showUpdateProgress (release.version, 0.0, 0);

    const auto target = update::installerFile (release);
    const SafePointer<MainComponent> view (this);

    jobPool.addJob ([view, release, target]
                    {
            UpdateProgressSteps steps;
            const auto progress = [view, &steps, version = release.version] (double fraction) {
                const auto percent = steps.next (fraction);

                if (! percent.has_value())
                    return;

                juce::MessageManager::callAsync ([view, version, fraction, shown = *percent] {
                    if (auto* v = view.getComponent())
                        v->showUpdateProgress (version, fraction, shown);
                });
            };

            // The user has no way to cancel an update download, but closing the
            // program does: the view waits for its jobs when it goes, and must
            // not wait for hundreds of megabytes or for a stalled server.
            const auto closing = jobStopRequested();

            auto outcome = update::download (release, target, progress, closing, false);

            if (outcome.wasOk() && ! closing())
                outcome = update::launchAuthorizedInstaller (release, target);

            juce::MessageManager::callAsync ([view, outcome] {
                if (auto* v = view.getComponent())
                    v->applyUpdateDownload (outcome);
            }); });
}

void MainComponent::showUpdateProgress (const juce::String& version, double fraction, int percent)
{
    settingsPanel->updateProgress = fraction;
    updateStatus = t ("Descargando versión ", "Downloading version ") + version + juce::String::fromUTF8 (" · ") + juce::String (percent) + " %";
    syncSettingsPanel();
}

void MainComponent::applyUpdateDownload (const juce::Result& outcome)
{
    downloadingUpdate = false;

    if (outcome.failed())
    {
        updateStatus = outcome.getErrorMessage();
        syncSettingsPanel();
        return;
    }

    updateStatus = t ("Instalador verificado. Autoriza la instalación para completar y reiniciar.",
                      "Installer verified. Authorize installation to complete and restart.");
    syncSettingsPanel();

    // The hand-off script relaunches the new version once it is in place.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace kvl
