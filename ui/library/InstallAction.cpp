/*
 * Starts an install or download job for one library entry and turns the job's progress and notices
 * into updates of the view on the message thread. install copies the entries into the request, so
 * the job works on its own snapshot even if the rows are rebuilt meanwhile. jobFeedback builds the
 * callbacks that the job calls from its own thread.
 */
#include "install/InstallFlow.h"
#include "ui/JobSteps.h"
#include "ui/MainComponent.h"

namespace kvl
{
void MainComponent::install (int entryIndex, bool downloadOnly, bool fromClub)
{
    // A click that arrives while another job runs, or that carries an index outside the current
    // entries, does nothing.
    if (busy || entryIndex < 0 || (size_t) entryIndex >= entries.size())
        return;

    progressValue = 0.0;
    installing = true;

    InstallRequest request;
    request.entries = entries;
    request.index = (size_t) entryIndex;
    request.downloadOnly = downloadOnly;
    request.fromClub = fromClub;
    request.spanish = spanish;

    // The label names the product and the kind of job, and the job runner shows it while the job
    // is under way.
    const auto label = (downloadOnly ? t ("Descargando ", "Downloading ")
                                     : t ("Descargando e instalando ", "Downloading and installing "))
                       + entries[(size_t) entryIndex].product.name + "...";

    run (label, [request = std::move (request), feedback = jobFeedback()] (ApiClient& api)
         { return resultOf (runInstallJob (api, request, feedback)); });
}

InstallFeedback MainComponent::jobFeedback()
{
    // Progress and the notice arrive from the job's thread; they are
    // dropped once the view is gone.
    const SafePointer<MainComponent> view (this);
    InstallFeedback feedback;
    feedback.progress = [view] (double value)
    {
        juce::MessageManager::callAsync ([view, value]
                                         {
            if (auto* v = view.getComponent())
                v->progressValue = value; });
    };
    feedback.notice = [view] (const juce::String& text)
    {
        juce::MessageManager::callAsync ([view, text]
                                         {
            if (auto* v = view.getComponent())
                v->setStatus (text); });
    };
    return feedback;
}
} // namespace kvl
