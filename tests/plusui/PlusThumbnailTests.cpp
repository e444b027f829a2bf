#include "PlusServiceFixture.h"
#include "platform/VideoPlayer.h"
#include "ui/plus/VideoCard.h"

using kvl::test::pumpUntil;
using Result = kvl::MainComponent::Result;

namespace
{
// Each wait on the live service may take up to 30 seconds.
constexpr int loadLimitMs = 30000;

/** A live view signed in as the demo account with the PLUS tab open. */
class PlusThumbnails : public kvl::test::PlusServiceTest
{
protected:
    void openPlus()
    {
        // The view is created only after the base fixture's SetUp has stored a session, and the
        // wait below requires it to report signed in.
        view = std::make_unique<kvl::MainComponent> (true);
        view->setSize (1160, 800);
        // Streaming statusText puts the view's status into the failure message.
        ASSERT_TRUE (pumpUntil ([this]
                                { return view->isSignedIn() && ! view->isBusy(); },
                                loadLimitMs))
            << view->statusText();

        kvl::test::child<juce::Button> (*view, "plusTab").onClick();
        // Waits until the catalogue has arrived with at least one item.
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! view->isBusy() && ! view->getPlusItems().empty(); },
                                loadLimitMs))
            << view->statusText();
    }

    void TearDown() override { view.reset(); }

    // Counts valid images in the items the view hands out, which is separate from the view's own
    // heldThumbnails count.
    int heldThumbnails() const
    {
        int held = 0;

        for (const auto& item : view->getPlusItems())
            held += item.thumbnail.isValid() ? 1 : 0;

        return held;
    }

    // Returns false both for an unknown id and for an item without an image.
    bool thumbnail (const juce::String& id) const
    {
        for (const auto& item : view->getPlusItems())
            if (item.video.id == id)
                return item.thumbnail.isValid();

        return false;
    }

    /** Whether every card on screen that lists a thumbnail shows it. */
    bool visibleThumbnailsShown()
    {
        auto& viewport = kvl::test::child<juce::Viewport> (*view, "rowsViewport");

        // Only cards that overlap the viewport's view area and list a thumbnail must show one;
        // cards off screen are ignored.
        for (auto* child : kvl::test::child<juce::Component> (*view, "rowsContent").getChildren())
            if (auto* card = dynamic_cast<kvl::plus::VideoCard*> (child))
                if (card->getBounds().intersects (viewport.getViewArea()) && card->getVideo().thumbnailAvailable && ! card->getThumbnail().isValid())
                    return false;

        return true;
    }

    std::unique_ptr<kvl::MainComponent> view;
};

TEST_F (PlusThumbnails, VisibleCardsGetTheirThumbnailsAndOnlyListedOnesAreRequested)
{
    openPlus();
    ASSERT_EQ (view->getPlusItems().size(), 3u);
    EXPECT_TRUE (pumpUntil ([this]
                            { return thumbnail (kvl::test::firstVideoId) && thumbnail (kvl::test::longerVideoId); },
                            loadLimitMs));
    // The extra 500 ms give any further request time to arrive, so a stray request for the third
    // video would show in the count.
    kvl::test::pumpFor (500);

    EXPECT_FALSE (thumbnail (kvl::test::videoWithoutThumbnailId));
    // Two access requests, one for each video that lists a thumbnail.
    EXPECT_EQ (scope->plusRequests().access, 2);
    EXPECT_EQ (view->statusText(), "Biblioteca PLUS actualizada.");
}

TEST_F (PlusThumbnails, ClosingTheViewCancelsThumbnailsInFlightAtOnce)
{
    // The engine's warm-up (on the thumbnails' pool, once per run) cannot
    // be cancelled: done here first, it takes no time there.
    kvl::platform::VideoPlayer::prepareEngine();

    // Both thumbnails' grants hang; the view goes while they are asked for.
    for (const auto* id : { kvl::test::firstVideoId, kvl::test::longerVideoId })
        ASSERT_TRUE (scope->setFault (juce::String ("/wp-json/kvl-center/v1/club/plus/videos/") + id + "/access", kvl::test::StandinFault::stall).wasOk());

    openPlus();
    // Waits until both stalled grants have jobs in flight, then pumps briefly so the jobs are
    // waiting on the hung requests.
    ASSERT_TRUE (pumpUntil ([this]
                            { return view->thumbnailJobsInFlight() == 2; }));
    kvl::test::pumpFor (300);

    // Destroying the view must return within 500 ms even though the requests never answer.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 500.0);
}

TEST_F (PlusThumbnails, AThumbnailArrivingAfterAReloadIsDropped)
{
    openPlus();
    // Thumbnail jobs must still be running when the reload is started, or the test proves nothing.
    ASSERT_GT (view->thumbnailJobsInFlight(), 0);

    // The reload is applied before the thumbnails in flight come back; its
    // items list no thumbnails, so none may show up afterwards.
    auto reloaded = view->getPlusItems();

    for (auto& item : reloaded)
    {
        item.video.thumbnailAvailable = false;
        item.thumbnail = {};
    }

    // The lambda captures its own copy of the reloaded items.
    view->run ("Recargando...", [reloaded] (kvl::ApiClient&)
               {
                   Result result;
                   result.signedIn = true;
                   result.plusLoaded = true;
                   result.plusItems = reloaded;
                   return result; });

    // Waits until both the reload and the old thumbnail jobs are done.
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! view->isBusy() && view->thumbnailJobsInFlight() == 0; },
                            loadLimitMs));
    kvl::test::pumpFor (300);
    EXPECT_EQ (heldThumbnails(), 0);
    EXPECT_EQ (view->heldThumbnails(), 0);
}

TEST_F (PlusThumbnails, AHundredVideosScrolledThroughKeepTheJobAndMemoryLimits)
{
    ASSERT_TRUE (scope->setPlus ("catalogue", "hundred").wasOk());
    openPlus();
    ASSERT_EQ (view->getPlusItems().size(), 100u);

    auto& viewport = kvl::test::child<juce::Viewport> (*view, "rowsViewport");
    int mostJobs = 0, mostHeld = 0;

    // Records the highest number of jobs in flight and of images held, taking the larger of the
    // view's count and the items' count.
    const auto watch = [&]
    {
        mostJobs = std::max (mostJobs, view->thumbnailJobsInFlight());
        mostHeld = std::max ({ mostHeld, view->heldThumbnails(), heldThumbnails() });
    };

    // Moves the view, then dispatches one message at a time, sampling after each, until every
    // visible card shows its thumbnail. It returns false on timeout.
    const auto scrollTo = [&] (int y)
    {
        viewport.setViewPosition (0, y);
        return kvl::test::repeatUntil ([this]
                                       { return visibleThumbnailsShown(); },
                                       loadLimitMs,
                                       [&]
                                       {
                                           juce::dispatchNextMessageOnSystemQueue (true);
                                           watch(); });
    };

    const auto bottom = viewport.getViewedComponent()->getHeight() - viewport.getViewHeight();

    // Steps of half a view height make each view overlap the one before it by half.
    for (int y = 0; y < bottom; y += viewport.getViewHeight() / 2)
        ASSERT_TRUE (scrollTo (y)) << y;

    ASSERT_TRUE (scrollTo (bottom));
    EXPECT_FALSE (thumbnail (view->getPlusItems().front().video.id)); // evicted on the way down

    // Back at the top, the evicted thumbnails are fetched again.
    const auto accessBefore = scope->plusRequests().access;
    ASSERT_TRUE (scrollTo (0));
    EXPECT_TRUE (thumbnail (view->getPlusItems().front().video.id));
    EXPECT_GT (scope->plusRequests().access, accessBefore);

    // No more than four jobs ran at once, and the number of images held reached 24 exactly without
    // going past it.
    EXPECT_LE (mostJobs, 4);
    EXPECT_GE (mostJobs, 1);
    EXPECT_LE (mostHeld, 24);
    EXPECT_EQ (mostHeld, 24);
}
} // namespace
