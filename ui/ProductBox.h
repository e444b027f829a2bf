#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvl
{
/** The embedded picture whose recorded file name is fileName (compared
    after the last "/" or "\"), decoded once through the image cache; an
    invalid image when no resource has that name. */
juce::Image productBox (const juce::String& fileName);

/** The vendor logo drawn in the sidebar. */
juce::Image sidebarLogo();
} // namespace kvl
