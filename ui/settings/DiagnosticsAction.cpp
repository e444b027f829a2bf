/*
 * Exports a diagnostics archive from the settings panel. exportDiagnostics asks for a folder
 * asynchronously. exportDiagnosticsTo then closes settings and packs the program version, a copy
 * of the entries and a state-naming function into the input. It hands the write to run, whose
 * Result message reports the saved path or the error. Both steps return at once while busy.
 */
#include "install/DiagnosticsExport.h"
#include "platform/Locations.h"
#include "ui/MainComponent.h"
#include "ui/library/CardModel.h"

namespace kvl
{
namespace
{
    /** The state an entry shows, in the archive's words (English, whatever
        the interface language). */
    juce::String stateName (const LibraryEntry& entry)
    {
        // The third argument tells updateState whether this is the companion product. Any state
        // not listed falls through to "not installed".
        switch (updateState (entry.installations, availableVersion (entry.item), entry.product.slug == companionSlug))
        {
            case InstallState::versionUnknown:
                return "installed, version unknown";
            case InstallState::availableUnknown:
                return "installed, offered version unknown";
            case InstallState::updateAvailable:
                return "update available";
            case InstallState::upToDate:
                return "up to date";
            default:
                return "not installed";
        }
    }
} // namespace

void MainComponent::exportDiagnostics()
{
    if (busy)
        return;

    folderChooser = std::make_unique<juce::FileChooser> (t ("Elige dónde guardar el diagnóstico", "Choose where to save the diagnostics"),
                                                         defaultDiagnosticsFolder());
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [view = SafePointer<MainComponent> (this)] (const juce::FileChooser& chooser)
                                {
                                    const auto folder = chooser.getResult();

                                    if (auto* v = view.getComponent(); v != nullptr && folder != juce::File())
                                        v->exportDiagnosticsTo (folder);
                                });
}

void MainComponent::exportDiagnosticsTo (const juce::File& folder)
{
    // Tested again because busy may have changed while the chooser was open.
    if (busy)
        return;

    // The outcome goes to the status line, which the overlay would cover.
    closeSettings();

    DiagnosticsInput input;
    input.programVersion = settingsVersion();
    // The entries are copied into the input, and the job takes input by move and spanish by value,
    // so it reads no member of the view.
    input.entries = entries;
    input.stateOf = stateName;

    run (t ("Exportando el diagnóstico...", "Exporting the diagnostics..."),
         [input = std::move (input), folder, spanish = spanish] (ApiClient& api)
         {
             juce::File written;
             const auto exported = kvl::exportDiagnostics (input, folder, spanish, written);
             // The path from platform::macPathOf is shown when it is not empty; otherwise the full
             // path name is shown.
             const auto shownPath = platform::macPathOf (written).isNotEmpty() ? platform::macPathOf (written) : written.getFullPathName();

             Result result;
             // signedIn reports whether the API client still holds a session after the export.
             result.signedIn = api.hasSession();
             result.message = exported.failed() ? exported.getErrorMessage()
                                                : (spanish ? juce::String::fromUTF8 ("Diagnóstico guardado en ") : juce::String ("Diagnostics saved to ")) + shownPath;
             return result;
         });
}
} // namespace kvl
