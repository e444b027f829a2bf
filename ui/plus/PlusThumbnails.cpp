/*
 * Fetches thumbnails for the PLUS cards on screen, a few at a time, on the thumbnail pool.
 * loadPlusThumbnails scans the visible cards and queues a job for each missing thumbnail, up to
 * four in flight. Each job posts thumbnailArrived back to the message thread. That call drops
 * results from an older catalogue generation, stores a valid image, evicts the oldest beyond the
 * limit and scans again. scheduleThumbnailScan folds repeated requests into one scan on a later
 * turn of the message loop.
 */
#include "ui/MainComponent.h"

#include "plus/MediaAccess.h"
#include "plus/MediaRange.h"
#include "plus/ThumbnailImage.h"
#include "ui/plus/VideoCard.h"

namespace kvl
{
namespace
{
    constexpr int maxThumbnailJobs = 4;

    /** One thumbnail, fetched with a client of its own (thumbnail thread):
        a grant, one ranged read, the screening and the decoding. Every
        failure gives a null image, silently. Ends within 100 ms of the
        pool asking its job to stop (when the view goes). */
    juce::Image fetchThumbnail (const juce::String& baseUrl, const juce::String& id)
    {
        // The stop test is asked on other threads too (the reads' watchdogs).
        const plus::StopTest stop = [job = juce::ThreadPoolJob::getCurrentThreadPoolJob()]
        { return job != nullptr && job->shouldExit(); };
        using Policy = ApiClient::SessionPolicy;
        ApiClient client (baseUrl);

        // Without a stored session there is nothing to ask, and the job gives up with a null
        // image.
        if (client.restoreSession (Policy::KeepStored).failed() || ! client.hasSession())
            return {};

        // stop holds the job found on this pool thread, because asking getCurrentThreadPoolJob
        // from a watchdog thread would not find it.
        const auto response = client.request ("POST", "/club/plus/videos/" + id + "/access", object ({ { "kind", "thumbnail" } }), Policy::KeepStored, stop);

        if (response.status < 200 || response.status > 299 || response.error.isNotEmpty())
            return {};

        plus::Access grant;

        // The current time goes to parseAccess in seconds; only JPEG grants no larger than
        // largestMediaRead are read.
        if (plus::parseAccess (response.json, grant, juce::Time::currentTimeMillis() / 1000).failed()
            || grant.contentType != "image/jpeg" || grant.size > plus::largestMediaRead)
            return {};

        // The whole file is read as one inclusive range: a size of 1000 asks for bytes 0 to 999.
        const auto chunk = plus::readRange (baseUrl, grant, 0, grant.size - 1, false, stop);

        if (chunk.error.isNotEmpty())
            return {};

        return plus::decodeThumbnail (chunk.bytes);
    }
} // namespace

void MainComponent::scheduleThumbnailScan()
{
    // A scan already queued will see the current state, so another one adds nothing.
    if (thumbnailScanPending)
        return;

    thumbnailScanPending = true;
    // The flag is cleared before the scan, so requests made from then on queue a fresh one.
    juce::MessageManager::callAsync ([view = SafePointer<MainComponent> (this)]
                                     {
                                         if (auto* v = view.getComponent())
                                         {
                                             v->thumbnailScanPending = false;
                                             v->loadPlusThumbnails();
                                         } });
}

void MainComponent::loadPlusThumbnails()
{
    // Nothing is fetched in preview mode, while the section is closed, or when signed out.
    if (preview || ! plusOpen || ! signedIn)
        return;

    const auto visible = rowsViewport.getViewArea();

    if (visible.isEmpty())
        return;

    for (const auto& card : cards)
    {
        const auto id = card->getProperties()["videoId"].toString();

        // The header card has no videoId and is skipped. Ids already requested are not asked for
        // again, even if that fetch gave a null image.
        if (id.isEmpty() || card->getBounds().isEmpty() || ! card->getBounds().intersects (visible) || requestedThumbnails.contains (id))
            continue;

        const auto item = std::find_if (plusItems.begin(), plusItems.end(), [&id] (const PlusItem& i)
                                        { return i.video.id == id; });

        // Videos without a thumbnail, and those whose image is already held, are passed over.
        if (item == plusItems.end() || ! item->video.thumbnailAvailable || item->thumbnail.isValid())
            continue;

        // Counted until the result is handled, so that a job the pool has not
        // yet let go of cannot stop the scan that its own result starts.
        if (thumbnailJobs >= maxThumbnailJobs)
            return;

        // Counted and marked as requested before queuing, so later scans skip this id while its
        // job runs.
        ++thumbnailJobs;
        requestedThumbnails.add (id);
        // The generation is captured now and compared on arrival, so an answer for a replaced
        // catalogue is thrown away.
        thumbnailPool.addJob ([view = SafePointer<MainComponent> (this), id, baseUrl = client->getBaseUrl(), generation = plusGeneration]
                              {
                                  auto image = fetchThumbnail (baseUrl, id);
                                  juce::MessageManager::callAsync ([view, id, generation, image]
                                                                   {
                                                                       if (auto* v = view.getComponent())
                                                                           v->thumbnailArrived (id, generation, image); }); });
    }
}

void MainComponent::thumbnailArrived (const juce::String& id, int generation, const juce::Image& image)
{
    // Decremented before the generation check, so a dropped result still frees its slot.
    --thumbnailJobs;

    if (generation != plusGeneration)
        return;

    // A null image is not stored, and its id stays requested, so scans do not try it again.
    if (image.isValid())
    {
        setThumbnail (id, image);

        // Evicted ids get null images in both items and cards and are no longer requested, so
        // scrolling back to them fetches them again.
        for (const auto& evicted : keepThumbnail (loadedThumbnails, requestedThumbnails, id))
            setThumbnail (evicted, {});
    }

    // Each arrival rescans, filling the freed slot with the next visible card.
    loadPlusThumbnails();
}

void MainComponent::setThumbnail (const juce::String& id, const juce::Image& image)
{
    // Every item and card with that id is updated.
    for (auto& item : plusItems)
        if (item.video.id == id)
            item.thumbnail = image;

    for (const auto& card : cards)
        if (auto* videoCard = dynamic_cast<plus::VideoCard*> (card.get()); videoCard != nullptr && videoCard->getVideo().id == id)
            videoCard->setThumbnail (image);
}
} // namespace kvl
