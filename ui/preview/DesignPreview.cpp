/*
 * Handles the command-line preview mode: recognising its arguments, rendering a MainComponent
 * offscreen through the steps an argument names, and saving the result as a PNG. renderPreview
 * builds the view and applies each action from previewActions in order. A failed check sets exit
 * code 2. The snapshot then goes to the path after the first '=' of the argument.
 */
#include "ui/preview/DesignPreview.h"

#include "platform/UntrustedJson.h"
#include "ui/MainComponent.h"
#include "ui/preview/PreviewOptions.h"

namespace kvl
{
namespace
{
    // The Club section shown whole, without scrolling.
    constexpr int tallPreviewHeight = 1700;
} // namespace

bool isPreviewArgument (const juce::String& argument)
{
    // Matching is by prefix, so "--render-settings" also matches longer arguments, while the other
    // forms carry '=' and an output path.
    static constexpr const char* prefixes[] = {
        "--render-updates-club=",
        "--render-updates-club-offline=",
        "--render-updates=",
        "--render-updates-offline=",
        "--render=",
        "--render-explore=",
        "--render-free=",
        "--render-club=",
        "--render-fx-club=",
        "--render-fx-purchase=",
        "--render-plus=",
        "--render-settings",
    };

    for (const auto* prefix : prefixes)
        if (argument.startsWith (prefix))
            return true;

    return false;
}

// Looser than isPreviewArgument: any argument starting with --render allows several instances,
// recognised or not.
bool allowsSeveralInstances (const juce::String& argument)
{
    return argument.startsWith ("--render");
}

juce::File previewOutputFile (const juce::String& argument)
{
    // Without '=' there is no path, as for a bare --render-settings, and an empty File is
    // returned.
    if (! argument.containsChar ('='))
        return {};

    const auto path = argument.fromFirstOccurrenceOf ("=", false, false);

    if (path.isEmpty())
        return {};

    // A relative path resolves against the working directory; an absolute path is used as given.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool writeSnapshot (juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);

    // An empty File writes nothing and returns false; renderPreview ignores the result, so the
    // exit code is unchanged.
    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;

    juce::FileOutputStream out (file, 16384);

    // FileOutputStream appends to an existing file, so the position is reset and the rest
    // truncated to replace its contents.
    if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

juce::var previewPlusDocument()
{
    // A developer's fixture file, read with the same bounds as a service
    // answer; anything unreadable shows an empty section.
    constexpr juce::int64 maxDocumentBytes = 1024 * 1024;
    constexpr int maxDocumentDepth = 64;

    const auto path = juce::SystemStats::getEnvironmentVariable ("KVL_PLUS_PREVIEW_JSON", {});

    if (path.isEmpty())
        return {};

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    juce::MemoryBlock bytes;
    juce::String text;

    // A missing file, one over 1 MiB, or bytes that textFromUtf8 rejects give a void var.
    if (! file.existsAsFile() || file.getSize() > maxDocumentBytes || ! file.loadFileAsData (bytes)
        || ! platform::textFromUtf8 (bytes.getData(), bytes.getSize(), text))
        return {};

    // The parser is given a nesting limit of 64 levels.
    return platform::parseUntrustedJson (text, maxDocumentDepth);
}

int renderPreview (const juce::String& argument)
{
    // Sized 1160 by 800 for most steps; the club and tall steps grow it to 1700 high.
    MainComponent view (false);
    view.setSize (1160, 800);

    int exitCode = 0;
    // A failing check sets exit code 2, and later passing checks do not clear it; every step still
    // runs.
    const auto require = [&exitCode] (bool passed)
    {
        if (! passed)
            exitCode = 2;
    };

    for (const auto& action : previewActions (argument))
    {
        switch (action.step)
        {
            case PreviewStep::updates:
                require (view.showUpdatePreview (action.offline, action.club));
                break;
            case PreviewStep::effects:
                require (view.showFxPreview (action.club));
                break;
            case PreviewStep::settings:
            {
                view.showSettingsPreview (action.spanish, action.check);
                const auto name = view.settingsName(), version = view.settingsVersion();
                const auto system = view.settingsSystem(), notice = view.settingsUpdateNotice();
                printPreviewLine (settingsPreviewLines (name, version, system, notice));
                require (settingsPreviewPasses (name, version, system, notice));
                break;
            }
            // The plus step has no check and never changes the exit code.
            case PreviewStep::plus:
                view.showPlusPreview (previewPlusDocument());
                break;
            case PreviewStep::club:
                view.setSize (1160, tallPreviewHeight);
                view.showClubPreview();
                break;
            case PreviewStep::explore:
                view.showExplorePreview();
                break;
            case PreviewStep::freeProducts:
                view.showFreePreview();
                break;
            case PreviewStep::tall:
                view.setSize (1160, tallPreviewHeight);
                break;
        }
    }

    // The snapshot is written whatever the checks gave.
    writeSnapshot (view, previewOutputFile (argument));
    return exitCode;
}
} // namespace kvl
