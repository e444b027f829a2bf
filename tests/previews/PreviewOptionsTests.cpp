/*
 * Checks how command-line arguments map to preview steps, and how the settings preview's lines are
 * built and judged. describe turns each action into a short text naming only the flags its step
 * reads, so a single expected string covers a whole list of actions in order.
 */
#include "ui/preview/PreviewOptions.h"

#include <gtest/gtest.h>

namespace
{
using kvl::PreviewStep;

// Each action becomes one word, and the words are joined with spaces; an empty list gives an empty
// string.
juce::String describe (const std::vector<kvl::PreviewAction>& actions)
{
    juce::StringArray parts;

    for (const auto& a : actions)
    {
        juce::String part;

        switch (a.step)
        {
            case PreviewStep::updates:
                // An update action shows two flags, for example updates(offline,club).
                part << "updates(" << (a.offline ? "offline" : "online") << "," << (a.club ? "club" : "library") << ")";
                break;
            case PreviewStep::effects:
                part << "fx(" << (a.club ? "club" : "purchase") << ")";
                break;
            case PreviewStep::settings:
                // The check flag is written only when set, for example settings(es,check).
                part << "settings(" << (a.spanish ? "es" : "en") << (a.check ? ",check" : "") << ")";
                break;
            case PreviewStep::plus:
                part << "plus";
                break;
            case PreviewStep::club:
                part << "club";
                break;
            case PreviewStep::explore:
                part << "explore";
                break;
            case PreviewStep::freeProducts:
                part << "free";
                break;
            case PreviewStep::tall:
                part << "tall";
                break;
        }

        parts.add (part);
    }

    return parts.joinIntoString (" ");
}
} // namespace

TEST (PreviewOptions, EachArgumentRunsEveryStepItMatchesInTableOrder)
{
    // Each row pairs an argument with the describe text of its actions. Club update arguments add
    // a tall step after the update, and "--render" alone gives no actions.
    // "--render-updates-clubx=" matches the tall step but no update step, so steps are matched one
    // by one.
    const std::pair<const char*, const char*> cases[] = {
        { "--render=/tmp/a.png", "" },
        { "--render-updates-club=/tmp/a.png", "updates(online,club) tall" },
        { "--render-updates-club-offline=/tmp/a.png", "updates(offline,club) tall" },
        { "--render-updates=/tmp/a.png", "updates(online,library)" },
        { "--render-updates-offline=/tmp/a.png", "updates(offline,library)" },
        { "--render-fx-club=/tmp/a.png", "fx(club)" },
        { "--render-fx-purchase=/tmp/a.png", "fx(purchase)" },
        { "--render-settings", "settings(es)" },
        { "--render-settings=/tmp/a.png", "settings(es)" },
        { "--render-settings-en=/tmp/a.png", "settings(en)" },
        { "--render-settings-check=/tmp/a.png", "settings(es,check)" },
        { "--render-settings-english", "settings(en)" },
        { "--render-plus=/tmp/a.png", "plus" },
        { "--render-club=/tmp/a.png", "club" },
        { "--render-explore=/tmp/a.png", "explore" },
        { "--render-free=/tmp/a.png", "free" },
        // The output path is not an option: an "=" inside it changes nothing.
        { "--render=--render-club=x.png", "" },
        // Prefixes are tested case-sensitively and need their "=".
        { "--render-club", "" },
        { "--RENDER-CLUB=/tmp/a.png", "" },
        { "--render-updates-clubx=/tmp/a.png", "tall" },
    };

    // Each argument is given whole, output path included.
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ (describe (kvl::previewActions (argument)), expected) << argument;
}

TEST (PreviewOptions, SettingsLinesAndTheirCheck)
{
    // The lines are key=value pairs joined with newlines, with no trailing newline.
    EXPECT_EQ (kvl::settingsPreviewLines ("KVL Software Center", "0.2.5", "macOS", "Pulsa"),
               "settings-name=KVL Software Center\nsettings-version=0.2.5\nsettings-system=macOS\nsettings-notice=Pulsa");

    const char* prompt = "Use Check for updates to check the official version.";
    // Each row holds a name, version, system, notice and the expected verdict. Every row after the
    // first changes one field of the first row, and only the first two rows pass: both use the
    // exact name, version "0.2.5" and the prompt, on macOS or Windows.
    const std::tuple<const char*, const char*, const char*, const char*, bool> cases[] = {
        { "KVL Software Center", "0.2.5", "macOS", prompt, true },
        { "KVL Software Center", "0.2.5", "Windows", prompt, true },
        { "", "0.2.5", "macOS", prompt, false },
        { "KVL Software Center", "0.2.6", "macOS", prompt, false },
        { "KVL Software Center", "0.2.5 ", "macOS", prompt, false },
        { "KVL Software Center", "0.2.5", "Linux", prompt, false },
        { "KVL Software Center", "0.2.5", "macOS", "", false },
        { "KVL Software Center", "0.2.5", "macOS", "KVL Software Center is UP TO DATE.", false },
        { "KVL Software Center", "0.2.5", "macOS", "La aplicación está Actualizada.", false },
        { "KVL Software Center", "0.2.5", "macOS", "You are up to speed", false },
    };

    // The notice goes through fromUTF8 because some notices carry accented letters.
    for (const auto& [name, version, system, notice, passes] : cases)
        EXPECT_EQ (kvl::settingsPreviewPasses (name, version, system, juce::String::fromUTF8 (notice)), passes)
            << name << " | " << version << " | " << system << " | " << notice;
}
