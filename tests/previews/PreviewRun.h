#pragma once

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryRoot.h"

#include <juce_graphics/juce_graphics.h>

namespace kvl::test
{
/** What one run of the program with a render option gave. */
struct PreviewRun
{
    bool finished = false;
    int exitCode = -1;
    juce::String output; // standard output, as UTF-8 text
    juce::Image image; // the PNG it wrote, invalid when none
};

/** The program started as a child process in a temporary emulated Mac, with
    a fixed system language, no display and no PLUS fixture unless a test
    names one. */
class PreviewProgram
{
public:
    explicit PreviewProgram (const char* language = "en_US.UTF-8");

    /** Runs the program with option + "=" + a fresh file in the shots folder
        and reads back what it printed and wrote. */
    PreviewRun render (const juce::String& option);

    /** Installs the flagship's Audio Unit and VST3 bundles in the given
        version into the emulated Mac. */
    void installFlagship (const juce::String& version);

    TemporaryRoot root;
    const juce::File shots = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("kvl-preview-shots-" + juce::Uuid().toDashedString());

    ~PreviewProgram();

private:
    ScopedEnvironment lang, lcAll { "LC_ALL", nullptr }, lcMessages { "LC_MESSAGES", nullptr };
    ScopedEnvironment display { "DISPLAY", nullptr }, wayland { "WAYLAND_DISPLAY", nullptr };
    ScopedEnvironment plusFixture { "KVL_PLUS_PREVIEW_JSON", nullptr };
    int runs = 0;
};
} // namespace kvl::test
