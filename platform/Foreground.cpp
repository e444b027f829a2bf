/*
 * Answers whether this program is in the foreground by asking JUCE's Process::isForegroundProcess.
 */
#include "platform/Foreground.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl::platform
{
bool isForegroundProcess()
{
    return juce::Process::isForegroundProcess();
}
} // namespace kvl::platform
