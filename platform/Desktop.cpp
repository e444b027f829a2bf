#include "platform/Desktop.h"

#include "platform/ChildProcess.h"

#include <juce_events/juce_events.h>

#include <thread>

namespace kvl::platform
{
namespace
{
    // Waits for the opener on a thread of its own and hands a failure to
    // the message thread; false when no thread could be started.
    bool watchOpener (pid_t pid, OpenFailed onFailure)
    {
        try
        {
            std::thread ([pid, onFailure = std::move (onFailure)]
                         {
                const auto exit = waitForChild (pid);

                if (exit.exitCode != 0)
                    juce::MessageManager::callAsync (onFailure); })
                .detach();
            return true;
        }
        catch (const std::system_error&)
        {
            return false;
        }
    }

    // The framework's calls hand the address or path to a shell on Linux,
    // where a quote, "$(...)" or a backquote in a file name would run as a
    // command; xdg-open gets it here as one argument, with no shell between.
    bool xdgOpen (const juce::String& target, OpenFailed onFailure = {})
    {
        const auto pid = startChild ({ "/usr/bin/xdg-open", target });

        if (pid < 0)
        {
            if (onFailure)
                onFailure();

            return false;
        }

        if (! onFailure || ! watchOpener (pid, std::move (onFailure)))
            reapInBackground (pid);

        return true;
    }
} // namespace

bool openAddress (const juce::String& url, OpenFailed onFailure)
{
    return xdgOpen (url, std::move (onFailure));
}

void revealInFileBrowser (const juce::File& file, OpenFailed onFailure)
{
    xdgOpen ((file.isDirectory() ? file : file.getParentDirectory()).getFullPathName(), std::move (onFailure));
}

bool openWithDefaultApplication (const juce::File& file)
{
    return xdgOpen (file.getFullPathName());
}
} // namespace kvl::platform
