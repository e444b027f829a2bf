#pragma once

#include <juce_core/juce_core.h>

namespace kvl::bench
{
/** A copy of the stand-in service's fixtures in `folder` in which the
    package `packageName` is `bytes` large (the service then makes it so). */
juce::Result prepareLargePackageFixtures (const juce::File& folder, const juce::String& packageName, juce::int64 bytes);
} // namespace kvl::bench
