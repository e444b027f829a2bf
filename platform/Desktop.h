#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The default web browser and the file browser (xdg-open on Linux). */
namespace kvl::platform
{
/** Called on the message thread when the opener could not be started or
    reported that it found nothing to open with (no browser, no file
    manager). A success says nothing: a browser it starts may keep the
    opener waiting until the browser closes. */
using OpenFailed = std::function<void()>;

/** Opens an address in the default browser; false when nothing could open it. */
bool openAddress (const juce::String& url, OpenFailed onFailure = {});

/** Shows a file or folder in the file browser. */
void revealInFileBrowser (const juce::File& file, OpenFailed onFailure = {});

/** Opens a file with the system's default application for it. */
bool openWithDefaultApplication (const juce::File& file);
} // namespace kvl::platform
