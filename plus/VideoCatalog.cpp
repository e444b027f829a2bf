/*
 * Turns a parsed catalogue document into Video records. parseCatalog checks the schema version and
 * the number of entries, then readVideo checks each entry field by field against CatalogueLimits,
 * with one set of ids seen so far shared across all entries. The first bad entry fails the whole
 * parse.
 */
#include "plus/VideoCatalog.h"

#include "plus/JsonMembers.h"
#include "service/ApiClient.h"

#include <cmath>
#include <set>

namespace kvl::plus
{
namespace
{
    using Limits = CatalogueLimits;
    constexpr double maxDurationSeconds = 86400.0;

    // Compile-time tie between the parser's largest catalogue and the client's read limit, so a
    // catalogue the parser would accept is never cut off as too large.
    static_assert (Limits::largestText <= ApiClient::largestCatalogueAnswerBytes,
                   "the service client must take every catalogue the parser accepts");

    juce::Result readVideo (const juce::var& entry, std::set<juce::String>& seenIds, Video& video)
    {
        video.id = textOf (entry["id"]);
        video.title = textOf (entry["title"]);
        video.description = textOf (entry["description"]);
        video.preferredCodec = textOf (entry["preferred_codec"]);

        // Lengths count characters, not UTF-8 bytes; a repeated id fails here because seenIds
        // holds every earlier entry's id.
        if (! isVideoId (video.id) || seenIds.count (video.id) != 0 || video.title.isEmpty()
            || video.title.length() > Limits::titleLength || video.description.length() > Limits::descriptionLength
            || video.preferredCodec.length() > Limits::codecLength)
            return juce::Result::fail ("Invalid video metadata");

        const auto thumbnail = entry["thumbnail_available"];
        // Only a JSON true counts; a missing member, a string or a number gives false.
        video.thumbnailAvailable = thumbnail.isBool() && (bool) thumbnail;

        const auto duration = entry["duration_seconds"];
        // A missing or non-numeric duration reads as 0, meaning unknown; a number outside 0 to
        // 86400 fails rather than being clamped.
        video.durationSeconds = isJsonInteger (duration) || duration.isDouble() ? (double) duration : 0.0;

        if (! std::isfinite (video.durationSeconds) || video.durationSeconds < 0.0 || video.durationSeconds > maxDurationSeconds)
            return juce::Result::fail ("Invalid video duration");

        // A missing or non-array member leaves categories empty instead of failing.
        if (const auto* categories = entry["categories"].getArray())
        {
            if (categories->size() > Limits::categories)
                return juce::Result::fail ("Invalid video categories");

            for (const auto& category : *categories)
            {
                if (! category.isString() || category.toString().length() > Limits::categoryLength)
                    return juce::Result::fail ("Invalid category");

                video.categories.add (category.toString());
            }
        }

        seenIds.insert (video.id);
        return juce::Result::ok();
    }
} // namespace

bool isVideoId (const juce::String& id)
{
    return id.length() == CatalogueLimits::idLength && id.containsOnly ("0123456789abcdef");
}

juce::Result parseCatalog (const juce::var& document, std::vector<Video>& out)
{
    out.clear();

    const auto schema = document["schema_version"];
    const auto* videos = document["videos"].getArray();

    if (! isJsonInteger (schema) || (juce::int64) schema != 1 || videos == nullptr || videos->size() > Limits::videos)
        return juce::Result::fail ("Invalid PLUS catalogue");

    std::set<juce::String> seenIds;
    // On failure out keeps the entries read before the bad one.
    out.reserve ((size_t) videos->size());

    for (const auto& entry : *videos)
    {
        Video video;

        if (auto result = readVideo (entry, seenIds, video); result.failed())
            return result;

        out.push_back (std::move (video));
    }

    return juce::Result::ok();
}
} // namespace kvl::plus
