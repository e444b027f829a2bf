/*
 * Works out how much free disk space a write needs and turns a shortfall into a failure text in
 * Spanish or English. requiredFreeSpace adds a margin scaled from the whole size to the bytes
 * still to write, and checkFreeSpace compares that sum with the free bytes given.
 */
#include "install/FreeSpaceRule.h"

#include "install/ByteSizeText.h"

namespace kvl
{
namespace
{
    constexpr juce::int64 smallestMargin = 16 * 1024 * 1024;
    constexpr juce::int64 largestMargin = 256 * 1024 * 1024;
} // namespace

juce::int64 freeSpaceMargin (juce::int64 wholeSize)
{
    // A negative size counts as 0, then 1 % of it is clamped. Example: 3 GiB (3,221,225,472 bytes)
    // gives 32,212,254 bytes, inside the bounds; 100 MB gives 1 MB, raised to 16 MiB; 50 GiB gives
    // 512 MiB, cut to 256 MiB.
    return juce::jlimit (smallestMargin, largestMargin, juce::jmax ((juce::int64) 0, wholeSize) / 100);
}

juce::int64 requiredFreeSpace (juce::int64 bytesToWrite, juce::int64 wholeSize)
{
    return juce::jmax ((juce::int64) 0, bytesToWrite) + freeSpaceMargin (wholeSize);
}

juce::Result checkFreeSpace (juce::int64 bytesToWrite, juce::int64 wholeSize, juce::int64 freeBytes, bool spanish)
{
    const auto needed = requiredFreeSpace (bytesToWrite, wholeSize);

    if (freeBytes >= needed)
        return juce::Result::ok();

    // A negative free count is shown as 0 in the text.
    const auto free = juce::jmax ((juce::int64) 0, freeBytes);

    if (spanish)
        return juce::Result::fail ("No hay espacio libre suficiente: se necesitan " + byteSizeText (needed, true)
                                   + " y hay " + byteSizeText (free, true) + " libres. Libera espacio en el disco y reintenta.");

    return juce::Result::fail ("Not enough free space: " + byteSizeText (needed, false) + " needed, " + byteSizeText (free, false)
                               + " free. Free up space on the disk and try again.");
}
} // namespace kvl
