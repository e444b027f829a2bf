/*
 * render runs the preview program in a child process, passing the option with an output path in
 * the shots folder. It collects the program's standard output, waits up to a minute and loads the
 * PNG the program wrote. installFlagship builds the flagship's plug-in bundles in the scratch
 * root.
 */
#include "PreviewRun.h"

#include "tests/catalog/BundleFixture.h"

namespace kvl::test
{
// LANG keeps the given value for the object's lifetime.
PreviewProgram::PreviewProgram (const char* language)
    : lang ("LANG", language)
{
}

PreviewProgram::~PreviewProgram()
{
    // Removes every PNG this object rendered.
    shots.deleteRecursively (false);
}

PreviewRun PreviewProgram::render (const juce::String& option)
{
    // Runs are numbered, so the first render writes 1.png and later ones never overwrite it.
    const auto file = shots.getChildFile (juce::String (++runs) + ".png");
    juce::ChildProcess child;
    PreviewRun run;

    // If the process cannot start, the run comes back with finished false and no image.
    if (! child.start (juce::StringArray { KVL_TEST_PROGRAM, option + "=" + file.getFullPathName() }, juce::ChildProcess::wantStdOut))
        return run;

    juce::MemoryOutputStream printed;

    // Reading all output before waiting keeps the child from blocking on a full pipe. A read of
    // zero or less ends the loop.
    for (char buffer[4096];;)
    {
        const auto got = child.readProcessOutput (buffer, (int) sizeof (buffer));

        if (got <= 0)
            break;

        printed.write (buffer, (size_t) got);
    }

    run.output = juce::String::fromUTF8 (static_cast<const char*> (printed.getData()), (int) printed.getDataSize());
    // A child still running after 60 seconds is killed, and the run comes back unfinished.
    run.finished = child.waitForProcessToFinish (60000);

    if (! run.finished)
    {
        child.kill();
        return run;
    }

    run.exitCode = (int) child.getExitCode();
    run.image = juce::ImageFileFormat::loadFrom (file);
    return run;
}

void PreviewProgram::installFlagship (const juce::String& version)
{
    // Both bundles get the same keys, so they agree on the installed version.
    const auto keys = bundleKeys ("com.tavrin.velmira", version, "Velmira");
    makeBundle (root.mac ("/Library/Audio/Plug-Ins/Components"), "Velmira.component", { keys });
    makeBundle (root.mac ("/Library/Audio/Plug-Ins/VST3"), "Velmira.vst3", { keys, true });
}
} // namespace kvl::test
