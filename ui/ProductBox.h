#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvl
{
/** The embedded picture whose recorded file name is fileName (compared
    after the last "/" or "\"), decoded once through the image cache; an
    invalid image when no resource has that name. */
juce::Image productBox (const juce::String& fileName);

/** The vendor logo drawn in the sidebar, decoded once per process. */
juce::Image sidebarLogo();

/** Starts decoding the sidebar logo on a thread of its own, so that a start
    finds it ready when the main view is built instead of decoding it then.
    Calling it is optional; sidebarLogo() waits for a decoding under way. */
void startDecodingSidebarLogo();
} // namespace kvl
