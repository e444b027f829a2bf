#pragma once

#include <juce_core/juce_core.h>

namespace kvl::plus
{
/** The largest PLUS file a grant may name, and so the largest video the
    relay serves: 1 GiB. */
inline constexpr juce::int64 largestMediaBytes = 1073741824;

/** A short-lived grant to read one video file or one thumbnail in ranges. */
struct Access
{
    juce::String token; ///< 64 lower-case hexadecimal characters
    juce::String contentType; ///< "video/mp4" or "image/jpeg"
    juce::String codec; ///< "auto", "h264", "hevc" or "jpeg"
    juce::int64 size = 0; ///< bytes of the whole file, 1 to 1 GiB
    juce::int64 expiresAt = 0; ///< Unix seconds, later than now and at most 150 s ahead
};

/** Reads a grant (the answer of POST /club/plus/videos/<id>/access).
    `now` is the current Unix time in whole seconds. `out` is reset first and
    filled only on success; every failure is "Invalid media access". */
juce::Result parseAccess (const juce::var& document, Access& out, juce::int64 now);

/** Whether text has the form of a media token. */
bool isMediaToken (const juce::String& text);
} // namespace kvl::plus
