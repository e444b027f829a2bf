/*
 * Turns a render argument into the ordered preview steps the off-screen view performs, and
 * supplies the settings lines, their pass check and the output those checks print through.
 * previewActions only tests prefixes, so the order of its if blocks is the order in which the
 * steps run.
 */
#include "ui/preview/PreviewOptions.h"

#include <cstdio>

namespace kvl
{
std::vector<PreviewAction> previewActions (const juce::String& argument)
{
    const auto starts = [&argument] (const char* prefix)
    { return argument.startsWith (prefix); };

    std::vector<PreviewAction> actions;

    // Example: "--render-updates-club-offline=x.png" matches here with offline and club both true,
    // skips the plain updates branch, and later also matches the tall test, giving two actions.
    if (starts ("--render-updates-club=") || starts ("--render-updates-club-offline="))
        actions.push_back ({ PreviewStep::updates, starts ("--render-updates-club-offline="), true });

    if (starts ("--render-updates=") || starts ("--render-updates-offline="))
        actions.push_back ({ PreviewStep::updates, starts ("--render-updates-offline="), false });

    if (starts ("--render-fx-club=") || starts ("--render-fx-purchase="))
        actions.push_back ({ PreviewStep::effects, false, starts ("--render-fx-club=") });

    // This prefix has no "=", so "--render-settings-en" and "--render-settings-check" match it
    // too: spanish is false only for "-en", and check is true only for "-check".
    if (starts ("--render-settings"))
        actions.push_back ({ PreviewStep::settings, false, false, ! starts ("--render-settings-en"), starts ("--render-settings-check") });

    if (starts ("--render-plus="))
        actions.push_back ({ PreviewStep::plus });

    if (starts ("--render-club="))
        actions.push_back ({ PreviewStep::club });

    if (starts ("--render-explore="))
        actions.push_back ({ PreviewStep::explore });

    if (starts ("--render-free="))
        actions.push_back ({ PreviewStep::freeProducts });

    // Kept last, so the taller view comes after the update step.
    if (starts ("--render-updates-club"))
        actions.push_back ({ PreviewStep::tall });

    return actions;
}

juce::String settingsPreviewLines (const juce::String& name, const juce::String& version, const juce::String& system, const juce::String& notice)
{
    return "settings-name=" + name + "\n"
           + "settings-version=" + version + "\n"
           + "settings-system=" + system + "\n"
           + "settings-notice=" + notice;
}

bool settingsPreviewPasses (const juce::String& name, const juce::String& version, const juce::String& system, const juce::String& notice)
{
    // Catches English and Spanish wordings of a current-version claim, ignoring case.
    const bool claimsCurrent = notice.containsIgnoreCase ("up to date")
                               || notice.containsIgnoreCase ("actualizada")
                               || notice.containsIgnoreCase ("you are up");

    return name.isNotEmpty()
           && version == "0.2.5"
           && (system == "macOS" || system == "Windows")
           && notice.isNotEmpty()
           && ! claimsCurrent;
}

void printPreviewLine (const juce::String& text)
{
    // Text and line end go out in one fwrite, and fflush then empties the stdio buffer.
    const auto bytes = (text + "\n").toStdString();
    std::fwrite (bytes.data(), 1, bytes.size(), stdout);
    std::fflush (stdout);
}
} // namespace kvl
