#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl
{
/** Whether a first command-line argument asks for a design preview (one of
    the twelve render options, as a case-sensitive prefix). */
bool isPreviewArgument (const juce::String& argument);

/** Render arguments may run beside a normal instance. */
bool allowsSeveralInstances (const juce::String& argument);

/** The PNG file an argument names: the text after its first "=", taken
    relative to the working folder; no file when there is no such text. */
juce::File previewOutputFile (const juce::String& argument);

/** Writes a snapshot of the whole component at scale 1.0 as PNG, creating
    the parent folder and replacing any file at that place. */
bool writeSnapshot (juce::Component& component, const juce::File& file);

/** The PLUS catalogue document of the PLUS preview: the JSON file named by
    KVL_PLUS_PREVIEW_JSON; void when the variable is unset or empty, or the
    file is missing, larger than 1 MiB or not JSON. */
juce::var previewPlusDocument();

/** Builds an off-screen main view, prepares it as the argument's render
    options ask, renders it into the argument's file and returns the process
    exit code: 2 when a checked preview did not show what its data requires
    (the PNG is written all the same), else 0. */
int renderPreview (const juce::String& argument);
} // namespace kvl
