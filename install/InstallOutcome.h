#pragma once

#include "catalog/LibraryEntry.h"

#include <optional>
#include <vector>

namespace kvl
{
/** The outcome sentence of a product's installation, once every entry was
    rescanned: the free metering application's validation failure when it
    fails (a passing entry's library item takes `version`, so its row shows
    it as current), else whether the product is now detected, followed for
    the flagship (companionProblem set, empty when the companion went well)
    by the companion's sentence. */
juce::String installOutcomeMessage (std::vector<LibraryEntry>& entries,
                                    size_t index,
                                    const juce::String& version,
                                    bool spanish,
                                    const std::optional<juce::String>& companionProblem);
} // namespace kvl
