#pragma once

#include <juce_core/juce_core.h>

namespace kvl
{
/** A byte count in decimal units as people read them: "512 B", "38 MB",
    "1.2 GB" ("1,2 GB" in Spanish). One decimal below 10 of a unit, whole
    numbers above; a value that rounds to 1000 moves to the next unit. */
juce::String byteSizeText (juce::int64 bytes, bool spanish);

/** A length of time for progress texts: "21 s", "3 min 5 s", "2 h 4 min". */
juce::String durationText (double seconds);
} // namespace kvl
