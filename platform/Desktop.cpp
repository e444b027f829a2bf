#include "platform/Desktop.h"

#include "platform/ChildProcess.h"

namespace kvl::platform
{
namespace
{
    // The framework's calls hand the address or path to a shell on Linux,
    // where a quote, "$(...)" or a backquote in a file name would run as a
    // command; xdg-open gets it here as one argument, with no shell between.
    bool xdgOpen (const juce::String& target)
    {
        const auto pid = startChild ({ "/usr/bin/xdg-open", target });

        if (pid < 0)
            return false;

        reapInBackground (pid);
        return true;
    }
} // namespace

bool openAddress (const juce::String& url)
{
    return xdgOpen (url);
}

void revealInFileBrowser (const juce::File& file)
{
    xdgOpen ((file.isDirectory() ? file : file.getParentDirectory()).getFullPathName());
}

bool openWithDefaultApplication (const juce::File& file)
{
    return xdgOpen (file.getFullPathName());
}
} // namespace kvl::platform
