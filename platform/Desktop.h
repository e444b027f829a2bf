#pragma once

#include <juce_core/juce_core.h>

/** The default web browser and the file browser (xdg-open on Linux). */
namespace kvl::platform
{
/** Opens an address in the default browser; false when nothing could open it. */
bool openAddress (const juce::String& url);

/** Shows a file or folder in the file browser. */
void revealInFileBrowser (const juce::File& file);

/** Opens a file with the system's default application for it. */
bool openWithDefaultApplication (const juce::File& file);
} // namespace kvl::platform
