/*
 * Formats byte counts and durations for progress texts. byteSizeText divides by 1000 until the
 * value is below 999.5 and then writes it whole or with one decimal. durationText rounds to whole
 * seconds and writes the two largest units.
 */
#include "install/ByteSizeText.h"

#include <cmath>

namespace kvl
{
juce::String byteSizeText (juce::int64 bytes, bool spanish)
{
    static constexpr const char* units[] { "B", "kB", "MB", "GB", "TB", "PB" };
    constexpr int lastUnit = 5;

    // Negative counts are written "0 B".
    if (bytes < 1000)
        return juce::String (juce::jmax ((juce::int64) 0, bytes)) + " B";

    auto value = (double) bytes;
    int unit = 0;

    // 999.5 of a unit would be written "1000": it is the next unit's 1.0.
    while (unit < lastUnit && value >= 999.5)
    {
        value /= 1000.0;
        ++unit;
    }

    // 1234567 bytes: two divisions give 1.234567 in MB, below 9.95, so it is written "1.2 MB".
    // 9.96 kB would instead round to "10 kB".
    if (value >= 9.95)
        return juce::String (std::llround (value)) + " " + units[unit];

    auto text = juce::String (value, 1);
    return (spanish ? text.replaceCharacter ('.', ',') : text) + " " + units[unit];
}

juce::String durationText (double seconds)
{
    const auto whole = std::llround (juce::jmax (0.0, seconds));

    if (whole < 60)
        return juce::String (whole) + " s";

    if (whole < 3600)
        return juce::String (whole / 60) + " min " + juce::String (whole % 60) + " s";

    return juce::String (whole / 3600) + " h " + juce::String ((whole % 3600) / 60) + " min";
}
} // namespace kvl
