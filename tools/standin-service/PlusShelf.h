#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

/** The PLUS tutorial videos the service publishes: real H.264/AAC MP4 files
    and JPEG thumbnails, made with ffmpeg (a test pattern and a tone) into
    their folder the first time they are missing. */
namespace kvl::standin
{
struct PlusVideo
{
    std::string id; ///< 24 lower-case hexadecimal characters
    std::string title, description;
    std::vector<std::string> categories;
    double durationSeconds = 0.0;
    bool thumbnailAvailable = false;
    juce::File video; ///< the MP4 file
    juce::File thumbnail; ///< the JPEG file (made for every video)
};

/** The catalogue variants a test can ask for. */
enum class PlusCatalogue
{
    normal, ///< the real videos
    hundred, ///< 100 entries sharing the real videos' files
    schemaTwo, ///< "schema_version": 2
    upperCaseId, ///< an id with an upper-case hexadecimal letter
    duplicateId, ///< the same id twice
    negativeDuration, ///< "duration_seconds": -1
    tooMany, ///< 501 entries
    largest ///< the largest catalogue the program accepts (about 31 MB of JSON)
};

std::optional<PlusCatalogue> plusCatalogueNamed (const std::string& name);

class PlusShelf
{
public:
    /** Makes the missing files in the folder. With `withLargeVideo` one
        more video of about 100 MiB is made and listed (for benchmarks). */
    juce::Result prepare (const juce::File& folder, bool withLargeVideo);

    /** The catalogue document of a variant (GET /club/plus/videos). */
    juce::var catalogue (PlusCatalogue variant) const;

    /** The video with this id in any catalogue; nullptr when none. */
    const PlusVideo* find (const std::string& id) const;

    const std::vector<PlusVideo>& videos() const { return published; }

private:
    std::vector<PlusVideo> published;
    std::vector<PlusVideo> hundred;
};
} // namespace kvl::standin
