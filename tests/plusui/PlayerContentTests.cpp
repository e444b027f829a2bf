#include "PlusServiceFixture.h"
#include "tests/signin/SignInTestSupport.h"
#include "ui/plus/PlayerContent.h"
#include "ui/plus/PlayerLayout.h"

using kvl::plus::MediaSource;
using kvl::plus::PlayerContent;
using kvl::test::pumpUntil;
using kvl::test::utf8;

namespace
{
constexpr int playLimitMs = 20000;

class Player : public kvl::test::PlusServiceTest
{
protected:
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
    EXPECT_EQ (content.statusText(), utf8 ("Preparando el vídeo protegido..."));
    EXPECT_FALSE (part<juce::Button> (content, "play").isEnabled());
    EXPECT_FALSE (part<juce::Slider> (content, "seek").isEnabled());

    content.start();
    EXPECT_EQ (content.statusText(), utf8 ("Cargando vídeo..."));
    EXPECT_FALSE (content.isReady());

    ASSERT_TRUE (pumpUntil ([&]
                            { return content.isReady(); },
                            playLimitMs))
        << content.statusText();
    EXPECT_TRUE (content.isPlaying());
    EXPECT_EQ (content.statusText(), "");
    EXPECT_TRUE (part<juce::Button> (content, "play").isEnabled());
    EXPECT_NEAR (part<juce::Slider> (content, "seek").getMaximum(), 30.0, 0.2);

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

    for (int tick = 1; tick < 60; ++tick)
        content->timerCallback();

    EXPECT_FALSE (content->isBusy());
    content->timerCallback();
    EXPECT_TRUE (content->isBusy());
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! content->isBusy(); },
                            playLimitMs));
    EXPECT_FALSE (content->hasFailed());

    // A probe whose content is closed meanwhile finds nothing to report to.
    for (int tick = 0; tick < 60; ++tick)
        content->timerCallback();

    EXPECT_TRUE (content->isBusy());
    content.reset();
    kvl::test::pumpFor (1000);

    // No probe runs while the failure display shows.
    PlayerContent failed (prepared(), true);
    failed.failed (true, "Sin acceso");

    for (int tick = 0; tick < 120; ++tick)
        failed.timerCallback();

    EXPECT_FALSE (failed.isBusy());
    EXPECT_EQ (failed.statusText(), "Sin acceso");
}

TEST_F (Player, ControlsFollowTheLayoutAtTheOpeningAndTheMinimumSize)
{
    PlayerContent content (prepared(), true);

    for (const auto size : { juce::Point<int> (1000, 680), juce::Point<int> (680, 440) })
    {
        content.setSize (size.x, size.y);
        const auto layout = kvl::plus::playerLayout (content.getLocalBounds());
        EXPECT_EQ (part<juce::Component> (content, "seek").getBounds(), layout.seekBar);
        EXPECT_EQ (part<juce::Component> (content, "play").getBounds(), layout.playButton);
        EXPECT_EQ (part<juce::Component> (content, "fullScreen").getBounds(), layout.fullScreenButton);
        EXPECT_EQ (part<juce::Component> (content, "video").getBounds(), layout.video);
    }
}
} // namespace
