#include "platform/ChildPath.h"

namespace kvl::platform
{
juce::File childPath (const juce::File& folder, const juce::String& relativePath)
{
    if (relativePath.isEmpty())
        return folder;

    // The folder's full path is absolute, so the text after it is never
    // read as a home folder.
    return juce::File (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + relativePath);
}
} // namespace kvl::platform
