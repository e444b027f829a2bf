#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kvl::plus
{
/** One entry of the PLUS video catalogue. */
struct Video
{
    juce::String id; ///< 24 lower-case hexadecimal characters, unique in its catalogue
    juce::String title; ///< 1 to 200 characters
    juce::String description; ///< at most 4000 characters
    juce::String preferredCodec; ///< as the service sent it
    juce::StringArray categories; ///< at most 12, each at most 80 characters
    double durationSeconds = 0.0; ///< 0 to 86400; 0 when unknown
    bool thumbnailAvailable = false;
};

/** Reads the catalogue document (GET /club/plus/videos). `out` is cleared
    first and holds the videos in document order on success; after a
    failure it must not be used. The messages are English and internal. */
juce::Result parseCatalog (const juce::var& document, std::vector<Video>& out);

/** Whether text has the form of a video id: 24 lower-case hexadecimal characters. */
bool isVideoId (const juce::String& id);
} // namespace kvl::plus
