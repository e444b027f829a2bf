/*
 * Handles the verify, repair and uninstall choices of a card's manage menu. Verify and repair run
 * as jobs that report progress; verify ends with a dialog of the differences, which may offer
 * repair. Uninstall takes two steps. A job first works out the scopes of the entry and its
 * companions. The message thread then asks for confirmation, logs what it asked and starts a
 * removal job, whose leftovers are shown in a last dialog. showDialog and closeDialog keep at most
 * one dialog over the view.
 */
#include "install/InstallVerification.h"
#include "install/RepairFlow.h"
#include "install/Uninstall.h"
#include "platform/AppLog.h"
#include "platform/Bilingual.h"
#include "ui/JobSteps.h"
#include "ui/MainComponent.h"
#include "ui/library/CardModel.h"
#include "ui/library/LibraryCard.h"

namespace kvl
{
namespace
{
    /** Progress that reaches the message thread only when its whole percent
        changes: a check of many small files would otherwise post a message
        for each of them. */
    std::function<void (double)> byPercent (std::function<void (double)> progress)
    {
        // The last percent lives in a shared int, so every copy of the returned function shares
        // one counter. Starting at -1 lets the first value of 0 through.
        return [progress = std::move (progress), last = std::make_shared<int> (-1)] (double value)
        {
            // The cast truncates, so 0.123 and then 0.127 both give 12, and only the first of them
            // is passed on.
            if (const auto percent = (int) (value * 100.0); percent != *last)
            {
                *last = percent;
                progress (value);
            }
        };
    }

    /** The scopes of uninstalling entries[index]: its own, then one for each
        installed companion that came with it. */
    std::vector<UninstallScope> uninstallScopes (const std::vector<LibraryEntry>& entries, size_t index)
    {
        // The first scope is always the entry's own. Only its companion list is walked, so
        // companions of companions are not followed.
        std::vector<UninstallScope> scopes { uninstallScope (entries[index], entries) };

        for (const auto& companion : scopes.front().companions)
            for (const auto& entry : entries)
                if (entry.product.slug == companion.slug)
                {
                    // A companion slug with no matching entry is skipped, and break keeps one
                    // scope per companion even when the slug occurs twice.
                    scopes.push_back (uninstallScope (entry, entries));
                    break;
                }

        return scopes;
    }

    juce::StringArray refusedLines (const UninstallScope& scope, bool spanish)
    {
        juce::StringArray lines;

        for (const auto& path : scope.refused)
            lines.add (path + platform::bilingual (spanish, " — no se toca: está fuera de las carpetas de plug-ins y aplicaciones o tras un enlace", " — left alone: outside the plug-in and application folders, or behind a link"));

        return lines;
    }

    juce::String joinedNames (const std::vector<UninstallScope>& scopes)
    {
        juce::StringArray names;

        for (const auto& scope : scopes)
            names.add (scope.product.name);

        return names.joinIntoString (", ");
    }

    /** The confirmation of an uninstallation: exactly the bundles that go,
        what is left alone, and the companions offered with their own
        bundles. */
    ProductDialogContent uninstallQuestion (const std::vector<UninstallScope>& scopes, const std::vector<UninstallScope>& offered, bool spanish)
    {
        const auto t = [spanish] (const char* es, const char* en)
        { return platform::bilingual (spanish, es, en); };
        const auto& scope = scopes.front();

        ProductDialogContent c;
        c.title = t ("Desinstalar ", "Uninstall ") + scope.product.name;
        c.intro = scope.fromRecord ? t ("Se eliminará exactamente esto, según el registro de la instalación:",
                                        "Exactly this will be removed, as the record of its installation lists it:")
                                   : t ("Se eliminará exactamente esto, tal como lo encuentra el programa (no hay un registro de instalación utilizable):",
                                        "Exactly this will be removed, as the program finds it (there is no usable install record):");
        c.lines = uninstallScopeLines (scope, spanish);
        c.lines.addArray (refusedLines (scope, spanish));

        // The option and its lines appear only when at least one companion has bundles to remove.
        if (! offered.empty())
        {
            c.option = t ("Desinstalar también ", "Also uninstall ") + joinedNames (offered) + t (" (se instaló con ", " (it came with ") + scope.product.name + ")";

            for (const auto& companion : offered)
                c.optionLines.addArray (uninstallScopeLines (companion, spanish));
        }

        c.confirm = t ("DESINSTALAR", "UNINSTALL");
        c.confirmDestroys = true;
        c.dismiss = t ("Cancelar", "Cancel");
        c.listTitle = t ("Lo que se eliminará", "What will be removed");
        return c;
    }
} // namespace

void MainComponent::connectManage (LibraryCard& card, int index)
{
    card.manageButton.setTitle (t ("Gestionar ", "Manage ") + entries[(size_t) index].product.name);
    card.manageButton.setTooltip (t ("Verificar, reparar o desinstalar", "Verify, repair or uninstall"));
    // The handler captures the index, and each method it calls rechecks busy and the index range
    // when it runs.
    card.onManage = [view = SafePointer<MainComponent> (this), index] (ManageAction action)
    {
        if (auto* v = view.getComponent())
        {
            // Any action other than verify and repair is treated as uninstall.
            if (action == ManageAction::verify)
                v->verify (index);
            else if (action == ManageAction::repair)
                v->repair (index);
            else
                v->uninstall (index);
        }
    };
}

void MainComponent::verify (int entryIndex)
{
    if (busy || entryIndex < 0 || (size_t) entryIndex >= entries.size())
        return;

    progressValue = 0.0;
    installing = true;
    const auto& entry = entries[(size_t) entryIndex];

    run (t ("Verificando ", "Verifying ") + entry.product.name + "...",
         [view = SafePointer<MainComponent> (this), entry, spanish = spanish, progress = byPercent (jobFeedback().progress)] (ApiClient& api)
         {
             // The cancel check polls the client, so cancelling the job reaches the verification.
             const auto report = verifyInstallation (entry, progress, [&api]
                                                     { return api.isCancelled(); });
             Result result;
             result.signedIn = api.hasSession();
             result.message = verifySummary (report, spanish);

             // A report with nothing missing, changed or extra ends with the summary message alone
             // and opens no dialog.
             if (! report.missing.isEmpty() || ! report.changed.isEmpty() || ! report.extra.isEmpty())
                 result.afterwards = [view, report, slug = entry.product.slug]
                 {
                     if (auto* v = view.getComponent())
                         v->showVerifyReport (report, slug);
                 };

             return result;
         });
}

void MainComponent::showVerifyReport (const VerifyReport& report, const juce::String& slug)
{
    ProductDialogContent c;
    c.title = t ("Verificación de ", "Verification of ") + report.productName;
    c.intro = verifySummary (report, spanish);
    c.lines = verifyDetails (report, spanish);
    c.dismiss = t ("Cerrar", "Close");
    c.listTitle = t ("Lo que difiere", "What differs");

    // Repair is offered here when the card would offer it.
    int index = -1;

    // Looks the entry up again by slug, because the entries may have changed while the job ran;
    // the last match wins.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].product.slug == slug)
            index = (int) i;

    // The confirm caption is set only when the card's own manage menu offers an enabled repair, so
    // the dialog agrees with the card.
    if (index >= 0)
        for (const auto& item : describeCard (entries[(size_t) index], rowContext()).manage)
            if (item.action == ManageAction::repair && item.enabled)
                c.confirm = t ("REPARAR", "REPAIR");

    // If the slug was not found, index stays -1 and repair returns at its range check.
    showDialog (c, [this, index] (bool)
                { repair (index); });
}

void MainComponent::repair (int entryIndex)
{
    if (busy || entryIndex < 0 || (size_t) entryIndex >= entries.size())
        return;

    progressValue = 0.0;
    installing = true;

    RepairRequest request;
    request.entries = entries;
    request.index = (size_t) entryIndex;
    request.spanish = spanish;

    run (t ("Reparando ", "Repairing ") + entries[(size_t) entryIndex].product.name + "...",
         [request = std::move (request), feedback = jobFeedback()] (ApiClient& api)
         { return resultOf (runRepairJob (api, request, feedback)); });
}

void MainComponent::uninstall (int entryIndex)
{
    if (busy || entryIndex < 0 || (size_t) entryIndex >= entries.size())
        return;

    // Only the scopes are worked out in the job; nothing is removed until the user confirms.
    run (t ("Preparando la desinstalación de ", "Preparing to uninstall ") + entries[(size_t) entryIndex].product.name + "...",
         [view = SafePointer<MainComponent> (this), all = entries, index = (size_t) entryIndex, spanish = spanish] (ApiClient& api)
         {
             Result result;
             result.signedIn = api.hasSession();
             result.message = platform::bilingual (spanish, "Revisa lo que se eliminará.", "Check what will be removed.");
             // uninstallScopes is evaluated when this closure is built inside the job, so it runs
             // on the job's thread.
             result.afterwards = [view, scopes = uninstallScopes (all, index)]
             {
                 if (auto* v = view.getComponent())
                     v->confirmUninstall (scopes);
             };
             return result;
         });
}

void MainComponent::confirmUninstall (std::vector<UninstallScope> scopes)
{
    // front() always exists, because uninstallScopes puts the entry's own scope first.
    const auto& scope = scopes.front();

    // When nothing is found and nothing is refused, only a status line is shown.
    if (scope.bundles.empty() && scope.refused.isEmpty())
    {
        setStatus (t ("No se encuentra nada de ", "Nothing of ") + scope.product.name + t (" que desinstalar.", " was found to uninstall."));
        return;
    }

    // When only refused paths remain, an information dialog appears with no callback, so nothing
    // can be confirmed.
    if (scope.bundles.empty())
    {
        ProductDialogContent c;
        c.title = t ("Desinstalar ", "Uninstall ") + scope.product.name;
        c.intro = t ("El programa no elimina nada de esto:", "The program removes none of this:");
        c.lines = refusedLines (scope, spanish);
        c.dismiss = t ("Cerrar", "Close");
        c.listTitle = t ("Lo que queda", "What stays");
        showDialog (c, {});
        return;
    }

    std::vector<UninstallScope> offered;

    // Index 0 is the entry itself. A companion with no bundles is not offered.
    for (size_t i = 1; i < scopes.size(); ++i)
        if (! scopes[i].bundles.empty())
            offered.push_back (scopes[i]);

    // What the user was asked to approve, for a later "why is it gone".
    const auto question = uninstallQuestion (scopes, offered, spanish);
    // The log line is written before the dialog appears, so it exists even when the user cancels.
    platform::appLog ("uninstall confirmation for " + scope.product.slug + ": "
                      + productDialogLines (question, true).joinIntoString ("; "));

    // withCompanions carries the option's state; when it is off, only the entry's own scope is
    // removed.
    showDialog (question, [this, scope, offered] (bool withCompanions)
                {
        auto chosen = std::vector<UninstallScope> { scope };

        if (withCompanions)
            chosen.insert (chosen.end(), offered.begin(), offered.end());

        removeProducts (std::move (chosen)); });
}

void MainComponent::removeProducts (std::vector<UninstallScope> scopes)
{
    // busy is checked again because another job may have started while the dialog was open.
    if (busy)
        return;

    // The removal waits for the administrator prompt: the bar only says
    // that something is under way.
    progressValue = -1.0;
    installing = true;

    // The job takes its own copy of the entries, and the outcome's updated entries come back as
    // the result's entries.
    run (t ("Desinstalando ", "Uninstalling ") + joinedNames (scopes) + "...",
         [view = SafePointer<MainComponent> (this), scopes, all = entries, spanish = spanish] (ApiClient& api)
         {
             auto outcome = uninstallProducts (scopes, std::move (all), spanish, [&api]
                                               { return api.isCancelled(); });
             Result result;
             result.signedIn = api.hasSession();
             result.entries = std::move (outcome.entries);
             result.message = outcome.message;

             // The leftover dialog appears only when something is still installed.
             if (! outcome.remaining.empty())
                 result.afterwards = [view, outcome, name = joinedNames (scopes)]
                 {
                     if (auto* v = view.getComponent())
                         v->showRemaining (name, outcome);
                 };

             return result;
         });
}

void MainComponent::showRemaining (const juce::String& name, const UninstallOutcome& outcome)
{
    // A scope with only its bundles set lets uninstallScopeLines list the leftovers in the same
    // form as the confirmation.
    UninstallScope left;
    left.bundles = outcome.remaining;

    ProductDialogContent c;
    c.title = name + t (": no se ha desinstalado todo", ": not everything was uninstalled");
    c.intro = outcome.message;
    c.lines = uninstallScopeLines (left, spanish);
    c.dismiss = t ("Cerrar", "Close");
    c.listTitle = t ("Lo que queda instalado", "What is still installed");
    showDialog (c, {});
}

void MainComponent::showDialog (const ProductDialogContent& content, std::function<void (bool)> confirmed)
{
    // Any open dialog is removed first, so at most one exists at a time.
    closeDialog();
    dialog = std::make_unique<ProductDialog> (content);

    // The dialog goes before its choice is acted on, and not from inside
    // its own button's click.
    const SafePointer<MainComponent> view (this);
    dialog->onDismiss = [view]
    {
        juce::MessageManager::callAsync ([view]
                                         {
            if (auto* v = view.getComponent())
                v->closeDialog(); });
    };
    // confirmed may be empty, as it is for the information dialogs, and is then skipped.
    dialog->onConfirm = [view, confirmed] (bool ticked)
    {
        juce::MessageManager::callAsync ([view, confirmed, ticked]
                                         {
            if (auto* v = view.getComponent())
            {
                // Closing first lets confirmed open a new dialog without this close removing it.
                v->closeDialog();

                if (confirmed)
                    confirmed (ticked);
            } });
    };

    addAndMakeVisible (*dialog);
    dialog->setBounds (getLocalBounds());
    dialog->toFront (false);
    // Keyboard focus starts on the dismiss control rather than on confirm.
    dialog->focusDismiss();
}

void MainComponent::closeDialog()
{
    // Safe to call with no dialog open; showDialog relies on this.
    if (dialog != nullptr)
    {
        removeChildComponent (dialog.get());
        dialog.reset();
    }
}
} // namespace kvl
