/*
 * Drives `PlayerContent` against the service fixture's scope through every state the player window
 * shows. These run from preparing through loading to playing, then to failure with the service's
 * own text, retry, the periodic probe, the end of the video and closing while background work is
 * blocked. Each test prepares its own `MediaSource` and finds controls by component id through
 * `part`. `pumpUntil` runs the message loop until a condition holds or a time limit passes.
 * `atEndOfVideo` and `playerLayout` are checked directly as pure functions.
 */
#include "PlusServiceFixture.h"
#include "tests/signin/SignInTestSupport.h"
#include "ui/Palette.h"
#include "ui/plus/NativeVideo.h"
#include "ui/plus/PlayerContent.h"
#include "ui/plus/PlayerLayout.h"

#include <cmath>

using kvl::plus::MediaSource;
using kvl::plus::PlayerContent;
using kvl::test::pumpUntil;
using kvl::test::utf8;

namespace
{
// The bound for every wait on network reads or playback, in milliseconds.
constexpr int playLimitMs = 20000;

class Player : public kvl::test::PlusServiceTest
{
protected:
    // Each call makes a new source, for `longerVideoId` unless told otherwise. A failed `prepare`
    // is recorded without stopping the test, and the source is returned either way.
    std::shared_ptr<MediaSource> prepared (const char* id = kvl::test::longerVideoId)
    {
        auto source = std::make_shared<MediaSource> (scope->baseUrl(), id, true);
        const auto ready = source->prepare();
        EXPECT_TRUE (ready.wasOk()) << ready.getErrorMessage();
        return source;
    }

    template <typename T>
    static T& part (PlayerContent& content, const juce::String& id)
    {
        return kvl::test::child<T> (content, id);
    }

    static void startAndWaitUntilReady (PlayerContent& content)
    {
        content.start();
        // Stops waiting at readiness or failure, whichever comes first, so a failure ends the wait
        // at once instead of after 20 s.
        ASSERT_TRUE (pumpUntil ([&]
                                { return content.isReady() || content.hasFailed(); },
                                playLimitMs));
        ASSERT_TRUE (content.isReady()) << content.statusText();
    }
};

TEST_F (Player, GoesFromPreparingThroughLoadingToPlaying)
{
    PlayerContent content (prepared(), true);
    content.setSize (1000, 680);
    // Before `start` the status shows the preparing text, and play and seek stay disabled.
    EXPECT_EQ (content.statusText(), utf8 ("Preparando el vídeo protegido..."));
    EXPECT_FALSE (part<juce::Button> (content, "play").isEnabled());
    EXPECT_FALSE (part<juce::Slider> (content, "seek").isEnabled());

    content.start();
    // `start` switches to the loading text at once; readiness only comes later, through the
    // message loop.
    EXPECT_EQ (content.statusText(), utf8 ("Cargando vídeo..."));
    EXPECT_FALSE (content.isReady());

    ASSERT_TRUE (pumpUntil ([&]
                            { return content.isReady(); },
                            playLimitMs))
        << content.statusText();
    EXPECT_TRUE (content.isPlaying());
    EXPECT_EQ (content.statusText(), "");
    EXPECT_TRUE (part<juce::Button> (content, "play").isEnabled());
    // The seek bar's maximum is the video's duration, about 30 s.
    EXPECT_NEAR (part<juce::Slider> (content, "seek").getMaximum(), 30.0, 0.2);

    // The program's look: the play button's face is the accent itself.
    auto& play = part<juce::Button> (content, "play");
    // Samples the button's middle column 4 pixels from its top. Comparing display strings without
    // alpha checks only the colour.
    const auto face = play.createComponentSnapshot (play.getLocalBounds()).getPixelAt (play.getWidth() / 2, 4);
    EXPECT_EQ (face.toDisplayString (false), kvl::palette::accent.toDisplayString (false));

    // The ticks show the time and the pause caption.
    EXPECT_TRUE (pumpUntil ([&]
                            { return part<juce::Label> (content, "time").getText().endsWith ("/ 0:30")
                                     && part<juce::Button> (content, "play").getButtonText() == "Pausa"; }));

    part<juce::Button> (content, "play").onClick();
    EXPECT_FALSE (content.isPlaying());
}

TEST_F (Player, ARelayFailureStopsPlaybackWithTheServiceText)
{
    PlayerContent content (prepared(), false);
    content.setSize (1000, 680);
    startAndWaitUntilReady (content);

    // Once playing, the service's media answers turn unavailable. Sending the seek bar to 20 s
    // with a synchronous notification makes the player read new bytes, and those reads fail.
    ASSERT_TRUE (scope->setPlus ("media", "unavailable").wasOk());
    part<juce::Slider> (content, "seek").setValue (20.0, juce::sendNotificationSync);

    ASSERT_TRUE (pumpUntil ([&]
                            { return content.hasFailed(); },
                            playLimitMs));
    // The text comes from the source, which speaks Spanish here.
    EXPECT_EQ (content.statusText(), utf8 ("El servidor de vídeos PLUS no está disponible. Reintenta más tarde."));
    EXPECT_FALSE (content.isPlaying());
    EXPECT_TRUE (part<juce::Button> (content, "retry").isVisible());
    EXPECT_FALSE (part<juce::Button> (content, "play").isEnabled());
}

TEST_F (Player, RetryAfterAnExpiredSessionFailsAgainAndStaysUsable)
{
    PlayerContent content (prepared(), true);
    content.setSize (1000, 680);

    // The session ends on the service while the grant expires: the renewal
    // is refused, and so is every new preparation.
    kvl::ApiClient client (scope->baseUrl());
    // A second client logs the stored session out on the service and the grants are expired. After
    // that, both the renewal and every preparation are refused.
    ASSERT_TRUE (client.restoreSession (kvl::ApiClient::SessionPolicy::KeepStored).wasOk());
    ASSERT_EQ (client.request ("POST", "/auth/logout", juce::var(), kvl::ApiClient::SessionPolicy::KeepStored).status, 200);
    ASSERT_TRUE (scope->expirePlusGrants().wasOk());

    content.start();
    ASSERT_TRUE (pumpUntil ([&]
                            { return content.hasFailed(); },
                            playLimitMs));
    const auto sessionExpired = utf8 ("Tu sesión ha caducado. Vuelve a iniciar sesión.");
    EXPECT_EQ (content.statusText(), sessionExpired);

    auto& retry = part<juce::Button> (content, "retry");

    // Two rounds show the retry button comes back usable after a failed retry. While a retry runs,
    // the content is busy and the button is disabled.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        ASSERT_TRUE (retry.isVisible() && retry.isEnabled());
        retry.onClick();
        EXPECT_TRUE (content.isBusy());
        EXPECT_FALSE (retry.isEnabled());
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! content.isBusy(); },
                                playLimitMs));
        EXPECT_TRUE (content.hasFailed());
        EXPECT_EQ (content.statusText(), sessionExpired);
    }
}

TEST_F (Player, ProbesEveryFifteenSecondsUntilAFailure)
{
    auto content = std::make_unique<PlayerContent> (prepared(), true);

    // 59 ticks leave the content idle and the 60th starts a probe, so probes fall once every 60
    // ticks.
    for (int tick = 1; tick < 60; ++tick)
        content->timerCallback();

    EXPECT_FALSE (content->isBusy());
    content->timerCallback();
    EXPECT_TRUE (content->isBusy());
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! content->isBusy(); },
                            playLimitMs));
    // The probe ended without turning the content to its failure display.
    EXPECT_FALSE (content->hasFailed());

    // A probe whose content is closed meanwhile finds nothing to report to.
    for (int tick = 0; tick < 60; ++tick)
        content->timerCallback();

    // Sixty more ticks start a second probe. The content is destroyed while that probe runs, and a
    // second of pumping lets the probe finish with nothing left to report to.
    EXPECT_TRUE (content->isBusy());
    content.reset();
    kvl::test::pumpFor (1000);

    // No probe runs while the failure display shows.
    PlayerContent failed (prepared(), true);
    // Put straight into the failure display with a given text. 120 ticks, two probe periods, start
    // nothing, and the text stays.
    failed.failed (true, "Sin acceso");

    for (int tick = 0; tick < 120; ++tick)
        failed.timerCallback();

    EXPECT_FALSE (failed.isBusy());
    EXPECT_EQ (failed.statusText(), "Sin acceso");
}

TEST (PlayerEnd, TheEndIsToldByThePosition)
{
    // From the cases, a position counts as the end from 0.05 s before the duration onward,
    // including past it. 0.15 s before does not count. A zero or NaN duration, or a NaN position,
    // never counts.
    const struct
    {
        double position, duration;
        bool atEnd;
    } cases[] = {
        { 12.0, 12.0, true },
        { 11.95, 12.0, true },
        { 13.0, 12.0, true },
        { 11.85, 12.0, false },
        { 0.0, 12.0, false },
        { 0.0, 0.0, false },
        { 5.0, 0.0, false },
        { 5.0, std::nan (""), false },
        { std::nan (""), 12.0, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kvl::plus::atEndOfVideo (c.position, c.duration), c.atEnd) << c.position << " of " << c.duration;
}

TEST_F (Player, TheEndReadsPlayWhateverHappenedBeforeAndPlayStartsOver)
{
    // `firstVideoId` is used here, sought to 11.5 s and to 12.0 s.
    PlayerContent content (prepared (kvl::test::firstVideoId), true);
    content.setSize (1000, 680);
    startAndWaitUntilReady (content);
    auto& seek = part<juce::Slider> (content, "seek");
    auto& play = part<juce::Button> (content, "play");

    // Played to the end, then sent to the end once more (as a drag of the
    // bar to its end does): still the end, which reads Play.
    for (const auto last : { 11.5, 12.0 })
    {
        seek.setValue (last, juce::sendNotificationSync);
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! content.isPlaying(); },
                                playLimitMs))
            << last;
        // After playback stops, 600 ms more of pumping checks that it stays stopped and that the
        // button keeps reading Reproducir.
        kvl::test::pumpFor (600);
        EXPECT_FALSE (content.isPlaying()) << last;
        EXPECT_EQ (play.getButtonText(), "Reproducir") << last;
    }

    // One press starts over from the beginning.
    play.onClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return content.isPlaying() && play.getButtonText() == "Pausa"; }));
    // A single press restarts near the beginning, within the first 3 s.
    EXPECT_LT (seek.getValue(), 3.0);
}

TEST_F (Player, ClosingEndsItsThreadsAtOnceMidReadAndMidRetry)
{
    // Whatever still runs for a closed player holds the source; once the
    // content is gone, nothing may.
    const juce::String accessPath = juce::String ("/wp-json/kvl-center/v1/club/plus/videos/") + kvl::test::longerVideoId + "/access";
    const struct
    {
        const char* what;
        // Leaves a background thread of the content blocked on the service before the content is
        // destroyed.
        std::function<void (PlayerContent&)> busyWith;
    } cases[] = {
        { "a relay connection mid-read", [this] (PlayerContent& content)
          {
              // The media count is taken before the stall, so the wait ends only once the relay's
              // read has reached the service. The 300 ms after that let the read settle in.
              const auto before = scope->plusRequests().media;
              ASSERT_TRUE (scope->setPlus ("media", "stall").wasOk());
              content.start();
              ASSERT_TRUE (pumpUntil ([&]
                                      { return scope->plusRequests().media > before; },
                                      playLimitMs));
              kvl::test::pumpFor (300);
          } },
        { "a retry waiting for its grant", [&] (PlayerContent& content)
          {
              ASSERT_TRUE (scope->setFault (accessPath, kvl::test::StandinFault::stall).wasOk());
              part<juce::Button> (content, "retry").onClick();
              ASSERT_TRUE (content.isBusy());
              kvl::test::pumpFor (300);
          } },
    };

    for (const auto& c : cases)
    {
        auto source = prepared();
        // The test and the content hold the source. A count of 1 after `reset` shows that no
        // thread outlived the content with a copy.
        auto content = std::make_unique<PlayerContent> (source, true);
        content->setSize (1000, 680);
        c.busyWith (*content);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        content.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 900.0) << c.what;
        EXPECT_EQ (source.use_count(), 1) << c.what;
        // Clears the stall and the fault so the next case starts on a normal service.
        ASSERT_TRUE (scope->reset().wasOk());
    }
}

TEST_F (Player, ControlsFollowTheLayoutAtTheOpeningAndTheMinimumSize)
{
    PlayerContent content (prepared(), true);

    for (const auto size : { juce::Point<int> (1000, 680), juce::Point<int> (680, 440) })
    {
        content.setSize (size.x, size.y);
        // The layout is computed from the same bounds, at the opening size and at 680 x 440.
        const auto layout = kvl::plus::playerLayout (content.getLocalBounds());
        EXPECT_EQ (part<juce::Component> (content, "seek").getBounds(), layout.seekBar);
        EXPECT_EQ (part<juce::Component> (content, "play").getBounds(), layout.playButton);
        EXPECT_EQ (part<juce::Component> (content, "fullScreen").getBounds(), layout.fullScreenButton);
        EXPECT_EQ (part<juce::Component> (content, "video").getBounds(), layout.video);
    }
}
} // namespace
