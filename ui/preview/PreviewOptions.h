#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kvl
{
/** What a render option asks of the off-screen view, one step at a time. */
enum class PreviewStep
{
    updates, // showUpdatePreview (offline, club); a failed check sets exit code 2
    effects, // showFxPreview (club); a failed check sets exit code 2
    settings, // showSettingsPreview (spanish, check), then the settings lines and their check
    plus, // showPlusPreview with the document named by KVL_PLUS_PREVIEW_JSON
    club, // the taller view with the Club section
    explore, // the Free and demos section
    freeProducts, // showFreePreview()
    tall // the taller view of the Club update previews
};

struct PreviewAction
{
    PreviewStep step;
    bool offline = false;
    bool club = false;
    bool spanish = true;
    bool check = false;
};

/** The steps an argument asks for, in their fixed order. The options are
    case-sensitive prefixes, and one argument can match several of them
    ("--render-updates-club=" also makes the view taller). "--render="
    alone asks for nothing: the view renders as constructed. */
std::vector<PreviewAction> previewActions (const juce::String& argument);

/** What the settings preview prints: the four "settings-…=" lines. */
juce::String settingsPreviewLines (const juce::String& name, const juce::String& version, const juce::String& system, const juce::String& notice);

/** Whether the settings lines show a named program of version 0.2.5 on a
    known system, with a notice that does not claim the program is current
    (no update check runs in a preview, so it must be the prompt to check). */
bool settingsPreviewPasses (const juce::String& name, const juce::String& version, const juce::String& system, const juce::String& notice);

/** Writes text and a line end as UTF-8 to standard output at once, so that a script
    reading the program's output sees every line even if the program dies
    afterwards. */
void printPreviewLine (const juce::String& text);
} // namespace kvl
