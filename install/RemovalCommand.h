#pragma once

#include <juce_core/juce_core.h>

namespace kvl::detail
{
/** The administrator prompt's text for a removal. */
inline constexpr const char* removalPrompt = "KVL Software Center necesita eliminar el software TAVRIN.";

/** The AppleScript that removes, with administrator rights and behind one
    prompt, the files and folders named by its first count arguments,
    through "/bin/rm -Rf --" (which removes a link itself, never what it
    points at). The paths stay arguments, each with a "set" line of its own,
    never part of the script text. */
juce::String removalScript (int count);

/** The script runner's command that removes these files and folders:
    ["/usr/bin/osascript", "-e", removalScript, each full path]. */
juce::StringArray removalCommand (const juce::Array<juce::File>& items);
} // namespace kvl::detail
