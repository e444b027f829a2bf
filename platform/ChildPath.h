#pragma once

#include <juce_core/juce_core.h>

namespace kvl::platform
{
/** The file at relativePath (parts separated by "/") inside folder.

    The framework's File::getChildFile reads a path that begins with "~" as
    somebody's home folder ("~/x" is the user's own), which would put a file
    whose name comes from an archive, a property list or the environment
    outside folder. Here "~" is an ordinary character. The caller has
    already refused absolute paths and ".." parts. */
juce::File childPath (const juce::File& folder, const juce::String& relativePath);
} // namespace kvl::platform
