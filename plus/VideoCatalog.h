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
    juce::String preferredCodec; ///< as the service sent it, at most 32 characters
    juce::StringArray categories; ///< at most 12, each at most 80 characters
    double durationSeconds = 0.0; ///< 0 to 86400; 0 when unknown
    bool thumbnailAvailable = false;
};

/** What one catalogue may hold (lengths in characters); anything beyond
    fails the whole parse. */
struct CatalogueLimits
{
    static constexpr int videos = 500;
    static constexpr int idLength = 24;
    static constexpr int titleLength = 200;
    static constexpr int descriptionLength = 4000;
    static constexpr int codecLength = 32;
    static constexpr int categories = 12;
    static constexpr int categoryLength = 80;

    /** The longest JSON text of a catalogue the parser accepts: every
        character of every text at its longest form (a pair of "\uXXXX"
        escapes, 12 bytes), plus 1 KiB per entry and per document for the
        names, numbers, punctuation, spacing and members the parser passes
        over. The service client takes catalogue answers of this size. */
    static constexpr size_t largestText = (size_t) videos * ((size_t) (idLength + titleLength + descriptionLength + codecLength + categories * categoryLength) * 12 + 1024) + 1024;
};

/** Reads the catalogue document (GET /club/plus/videos). `out` is cleared
    first and holds the videos in document order on success; after a
    failure it must not be used. The messages are English and internal. */
juce::Result parseCatalog (const juce::var& document, std::vector<Video>& out);

/** Whether text has the form of a video id: 24 lower-case hexadecimal characters. */
bool isVideoId (const juce::String& id);
} // namespace kvl::plus
