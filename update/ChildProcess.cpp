#include "update/UpdateDetail.h"

#include "platform/ChildProcess.h"

namespace kvl::update::detail
{
namespace
{
    constexpr int pollIntervalMs = 10;
} // namespace

bool runToSuccess (const juce::File& executable, const juce::StringArray& arguments, int timeoutMs)
{
    juce::StringArray command (executable.getFullPathName());
    command.addArray (arguments);

    const auto pid = kvl::platform::startChild (command);

    if (pid < 0)
        return false;

    const auto finished = kvl::platform::awaitChild (pid, timeoutMs, pollIntervalMs);

    if (! finished.ended)
    {
        kvl::platform::killChild (pid);
        return false;
    }

    return finished.exitCode == 0;
}

bool startDetached (const juce::File& executable, const juce::StringArray& arguments)
{
    juce::StringArray command (executable.getFullPathName());
    command.addArray (arguments);

    kvl::platform::ChildOptions options;
    options.ownSession = true;
    const auto pid = kvl::platform::startChild (command, options);

    if (pid < 0)
        return false;

    // Nobody waits for the outcome, but the finished child must not be
    // left as a zombie while this program still runs.
    kvl::platform::reapInBackground (pid);
    return true;
}
} // namespace kvl::update::detail
