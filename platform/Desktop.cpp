#include "platform/Desktop.h"

namespace kvl::platform
{
bool openAddress (const juce::String& url)
{
    return juce::URL (url).launchInDefaultBrowser();
}

void revealInFileBrowser (const juce::File& file)
{
    file.revealToUser();
}

bool openWithDefaultApplication (const juce::File& file)
{
    return file.startAsProcess();
}
} // namespace kvl::platform
