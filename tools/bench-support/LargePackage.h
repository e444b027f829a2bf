#pragma once

#include "tools/bench-support/BenchService.h"

#include <juce_core/juce_core.h>

namespace kvl::bench
{
/** A copy of the stand-in service's fixtures in `folder` in which the
    package `packageName` is `bytes` large (the service then makes it so). */
juce::Result prepareLargePackageFixtures (const juce::File& folder, const juce::String& packageName, juce::int64 bytes);

/** Starts `service` with its state and such fixtures in `work`, and the
    extra arguments, saying so on the console (making the package the first
    time takes a while). */
juce::Result startWithLargePackage (BenchService& service,
                                    const juce::File& work,
                                    const juce::String& packageName,
                                    juce::int64 bytes,
                                    const juce::StringArray& extraArguments = {});
} // namespace kvl::bench
