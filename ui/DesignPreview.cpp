/*
 * Recognizes the command-line arguments that ask for a snapshot of the main view, renders it at a
 * fixed size and writes it as a PNG to the path after the "=".
 */
#include "ui/DesignPreview.h"

#include "ui/MainComponent.h"

namespace kvl
{
bool isPreviewArgument (const juce::String& argument)
{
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

    // Matched by prefix, so any path may follow the "=".
    for (const auto* prefix : prefixes)
        if (argument.startsWith (prefix))
            return true;

    return false;
}

bool allowsSeveralInstances (const juce::String& argument)
{
    // Broader than isPreviewArgument: any argument beginning with --render qualifies.
    return argument.startsWith ("--render");
}

juce::File previewOutputFile (const juce::String& argument)
{
    // No "=", or nothing after it, gives an empty File, for which writeSnapshot writes nothing; a
    // relative path resolves against the working directory.
    if (! argument.containsChar ('='))
        return {};

    const auto path = argument.fromFirstOccurrenceOf ("=", false, false);

    if (path.isEmpty())
        return {};

    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool writeSnapshot (juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);

    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;

    juce::FileOutputStream out (file, 16384);

    // Rewinding and truncating keeps a longer existing file from keeping bytes past the new image.
    if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

int renderPreview (const juce::String& argument)
{
    MainComponent view (false);
    view.setSize (1160, 800);
    writeSnapshot (view, previewOutputFile (argument));
    return 0;
}
} // namespace kvl
