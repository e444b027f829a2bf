/*
 * Builds the privileged removal command: removalScript binds each script argument to its own
 * variable and shell-quotes it into one rm call, and removalCommand puts the full paths after the
 * script as its arguments.
 */
#include "install/RemovalCommand.h"

#include "platform/Locations.h"

namespace kvl::detail
{
juce::String removalScript (int count)
{
    juce::String script ("on run argv\n");
    juce::String command ("\"/bin/rm -Rf --\"");

    for (int i = 1; i <= count; ++i)
    {
        script << "set removedPath" << i << " to item " << i << " of argv\n";
        // For count 2 the command text ends in & " " & quoted form of removedPath1 & " " & quoted
        // form of removedPath2.
        command << " & \" \" & quoted form of removedPath" << i;
    }

    script << "do shell script " << command << " with administrator privileges with prompt \"" << removalPrompt << "\"\n"
           << "end run";
    return script;
}

juce::StringArray removalCommand (const juce::Array<juce::File>& items)
{
    juce::StringArray command { kvl::platform::osascriptTool().getFullPathName(), "-e", removalScript (items.size()) };

    for (const auto& item : items)
        command.add (item.getFullPathName());

    return command;
}
} // namespace kvl::detail
