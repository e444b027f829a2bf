/*
 * Drives the main view in preview mode through its section tabs and checks card order and layout,
 * then tests three pieces of logic that need no view: the account service address and its
 * environment override, the per-tick decision of the timer, and the status messages shown when a
 * browser or folder cannot be opened. The Sections fixture adds catalogSlugs, which derives the
 * expected card order from the built-in catalog so the tests follow whatever the catalog holds.
 */
#include "ViewFixture.h"
#include "platform/Locations.h"
#include "service/ServiceAddress.h"
#include "ui/TimerTick.h"
#include "ui/club/ClubCard.h"

#include "kvl/BuildSettings.h"

namespace
{
class Sections : public kvl::test::PreviewViewTest
{
protected:
    // What the built-in catalog lists in each section when nothing is installed.
    static juce::StringArray catalogSlugs (bool freeSection)
    {
        // The library lists only products of kind full, in catalog order; the free section lists
        // kind free first and then every other non-full kind. For example a catalog of full A,
        // free B, another kind C, free D gives library A and free section B, D, C.
        juce::StringArray free, others;

        for (const auto& p : kvl::catalog())
        {
            if (p.kind == "full")
            {
                if (! freeSection)
                    others.add (p.slug);
            }
            else if (freeSection)
            {
                (p.kind == "free" ? free : others).add (p.slug);
            }
        }

        // Appending others after free is what puts free products ahead of the rest.
        free.addArray (others);
        return free;
    }
};
} // namespace

TEST_F (Sections, TabsSwitchBetweenLibraryFreeClubAndPlus)
{
    ASSERT_FALSE (kvl::catalog().empty());
    EXPECT_EQ (cardIds(), catalogSlugs (false));

    click ("freeTab");
    EXPECT_EQ (cardIds(), catalogSlugs (true));

    click ("clubTab");
    // The Club section starts with the subscription card and must not show the library plugin;
    // isBusy is waited out so the next tab switch is not made while a job runs.
    EXPECT_EQ (cardIds()[0], "clubSubscription");
    EXPECT_FALSE (cardIds().contains ("kvl-levelscope"));
    ASSERT_TRUE (kvl::test::pumpUntil ([this]
                                       { return ! view->isBusy(); }));

    // Signed out, the PLUS section shows its header card and no video.
    click ("plusTab");
    EXPECT_EQ (cardIds(), juce::StringArray { "plusHeader" });
    EXPECT_FALSE (find<juce::Component> ("categoryBox").isVisible());

    click ("libraryTab");
    EXPECT_EQ (cardIds(), catalogSlugs (false));
    // The rows fill at least the viewport and otherwise grow by 140 per card, e.g. 10 cards in a
    // 600 high viewport give 1400.
    EXPECT_EQ (rows().getHeight(), std::max (find<juce::Component> ("rowsViewport").getHeight(), 140 * cardIds().size()));
}

TEST_F (Sections, CardsAreStackedAcrossTheViewportWidth)
{
    const auto& viewport = find<juce::Component> ("rowsViewport");
    int y = 0;

    for (auto* card : rows().getChildren())
    {
        // Cards sit flush left, one every 140 pixels, each 14 narrower than the viewport.
        EXPECT_EQ (card->getBounds(), juce::Rectangle<int> (0, y, viewport.getWidth() - 14, 140)) << card->getComponentID();
        y += 140;
    }

    view->setSize (980, 720);
    // After a resize to 980 wide, the rows and each card follow: 980 - 300 - 14 = 666.
    EXPECT_EQ (rows().getWidth(), 980 - 300 - 14);
    EXPECT_EQ (rows().getChildComponent (0)->getWidth(), 980 - 300 - 14);
}

TEST (ServiceAddress, EnvironmentOverridesTheBaseUrlEvenWhenEmpty)
{
    {
        // An unset variable falls back to the build's vendor host, while an empty one still counts
        // as set and yields an empty base URL, which is how the fixture keeps views off the
        // network.
        kvl::test::ScopedEnvironment unset ("KVL_CENTER_API_URL", nullptr);
        EXPECT_EQ (kvl::accountServiceBaseUrl(), "https://" + juce::String (kvl::build::vendorSiteHost) + "/wp-json/kvl-center/v1");
    }
    {
        kvl::test::ScopedEnvironment empty ("KVL_CENTER_API_URL", "");
        EXPECT_EQ (kvl::accountServiceBaseUrl(), "");
    }
    {
        kvl::test::ScopedEnvironment set ("KVL_CENTER_API_URL", "https://api.test/v2");
        EXPECT_EQ (kvl::accountServiceBaseUrl(), "https://api.test/v2");
    }

    EXPECT_EQ (kvl::productWebsiteUrl(), "https://" + juce::String (kvl::build::productPagesHost) + "/");
    EXPECT_EQ (kvl::clubAccountPageUrl(), "https://" + juce::String (kvl::build::vendorSiteHost) + "/tienda/my-account/");
}

TEST (TimerTick, SyncsOncePerMinuteInTheForegroundElseRescansOnComingToFront)
{
    using A = kvl::TickAction;
    constexpr juce::int64 now = 1'700'000'000'000;

    // Signed in, a sync needs the view in front, idle and more than 60000 ms past lastAutoRefresh
    // (0 meaning never), so exactly 60000 gives none, while coming to the front gives a rescan.
    // Signed out, only coming to the front with no scan under way rescans.
    const struct
    {
        bool signedIn, busy, foreground, wasForeground, scanning;
        juce::int64 last;
        A expected;
    } cases[] = {
        { true, false, true, true, false, 0, A::sync }, // first tick after signing in
        { true, false, true, true, false, now - 60001, A::sync },
        { true, false, true, true, false, now - 60000, A::none }, // not yet a minute
        { true, false, true, false, false, now - 60000, A::rescan }, // just came to the front
        { true, true, true, false, false, 0, A::none }, // a job runs
        { true, false, false, false, false, 0, A::none }, // in the background
        { false, false, true, false, false, 0, A::rescan },
        { false, false, true, true, false, 0, A::none }, // was already in front
        { false, false, true, false, true, 0, A::none }, // a rescan is under way
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        kvl::TickState s;
        s.signedIn = c.signedIn;
        s.busy = c.busy;
        s.foreground = c.foreground;
        s.wasForeground = c.wasForeground;
        s.scanInProgress = c.scanning;
        s.now = now;
        s.lastAutoRefresh = c.last;
        EXPECT_EQ (kvl::decideTick (s), c.expected) << "case " << i;
    }
}

TEST_F (Sections, NothingToOpenAnAddressOrTheDownloadsFolderWithIsReported)
{
    // No desktop to open anything on: xdg-open finds no method and says so.
    const kvl::test::ScopedEnvironment noDisplay ("DISPLAY", nullptr);
    const kvl::test::ScopedEnvironment noWayland ("WAYLAND_DISPLAY", nullptr);
    // BROWSER names a program that always fails, so a browser chosen through it cannot open
    // anything either.
    const kvl::test::ScopedEnvironment noBrowser ("BROWSER", "/bin/false");

    const auto downloads = kvl::platform::userLibrary().getChildFile ("TAVRIN Software/Software Center/Downloads");
    const auto velmira = rows().findChildWithID ("tavrin-velmira");
    ASSERT_NE (velmira, nullptr);

    // The buy button's expected address is the store URL of the tavrin-velmira entry in the view's
    // own entries.
    const auto store = std::find_if (view->getEntries().begin(), view->getEntries().end(), [] (const auto& e)
                                     { return e.product.slug == "tavrin-velmira"; })
                           ->product.storeUrl;

    const std::pair<juce::Button*, juce::String> presses[] = {
        { &find<juce::Button> ("websiteButton"), "No se pudo abrir en el navegador: " + kvl::productWebsiteUrl() },
        { &kvl::test::child<juce::Button> (*velmira, "buy"), "No se pudo abrir en el navegador: " + store },
        { &find<juce::Button> ("downloadsButton"), "No se pudo abrir la carpeta de descargas: " + downloads.getFullPathName() },
    };

    // Presses call onClick directly, then wait up to 10 seconds for the status line, as the report
    // may arrive only after the message loop runs.
    const auto expectReported = [this] (juce::Button& button, const juce::String& status)
    {
        SCOPED_TRACE (button.getComponentID());
        button.onClick();
        EXPECT_TRUE (kvl::test::pumpUntil ([&]
                                           { return view->statusText() == status; },
                                           10000))
            << view->statusText();
    };

    for (const auto& [button, status] : presses)
        expectReported (*button, status);

    // MANAGE SUBSCRIPTION, on the Club section's first card.
    click ("clubTab");
    ASSERT_TRUE (kvl::test::pumpUntil ([this]
                                       { return ! view->isBusy(); }));
    // The subscription card is found at any depth as a ClubCard; its third button is the one that
    // opens the account page.
    auto* subscription = kvl::test::findDescendant<kvl::ClubCard> (*view, "clubSubscription");
    ASSERT_NE (subscription, nullptr);
    expectReported (subscription->thirdButton, "No se pudo abrir en el navegador: " + kvl::clubAccountPageUrl());
}
