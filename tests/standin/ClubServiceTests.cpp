// The Club overview against the stand-in service: the Club job for each kind
// of account and for each way the service can answer, read into the
// section's cards, and a plugin of the plan installed from its card in an
// emulated Mac that trusts the service's keys.

#include "tests/signin/SignInTestSupport.h"
#include "tests/standin/ServicePackages.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/Palette.h"
#include "ui/club/ClubCard.h"
#include "ui/club/ClubJob.h"
#include "ui/club/ClubSectionModel.h"

#include "install/PackageDownload.h"

namespace kvl::test
{
namespace
{
    const char* const clubPath = "/wp-json/kvl-center/v1/club";

    /** What the section shows for a Club job's result, in English. */
    ClubSectionModel sectionOf (const MainComponent::Result& result, bool fresh)
    {
        ClubContext context;
        context.state = result.clubState;
        context.signedIn = result.signedIn;
        // Freshness is kept only for a signed-in result, so a signed-out section never reports a
        // fresh status, even when the service says the plan is available.
        context.fresh = fresh && result.signedIn;
        // The section is built from the Club state, the sign-in flag and the re-read library
        // entries, matched against catalog(). The tests compare its English strings.
        return describeClubSection (context, result.entries, catalog());
    }

    // Does a linear search of the section's product cards by id. The pointer it returns points
    // into section.products and is valid only while that section lives. It is nullptr when no card
    // has the slug.
    const ClubCardModel* cardOf (const ClubSectionModel& section, const juce::String& slug)
    {
        for (const auto& card : section.products)
            if (card.id == slug)
                return &card;

        return nullptr;
    }

    bool available (const MainComponent::Result& result)
    {
        // Counts as available only when the answer holds a real boolean true. A missing key or a
        // non-boolean value gives false, and the tests pass that on as freshness.
        return result.clubState["available"].isBool() && (bool) result.clubState["available"];
    }

    // These are the expected price lines, built from UTF-8 because they carry the euro sign and a
    // middle dot. noPrice is what the variant cases below expect when an answer's price cannot be
    // used.
    const juce::String clubPrice = juce::String::fromUTF8 ("€9.99/month · VAT included");
    const juce::String plusPrice = juce::String::fromUTF8 ("€14.99/month · VAT included");
    const juce::String noPrice = "Price available in the shop";

    using ClubJobTest = ServicePackageTest;

    // Runs one case per account, plus a signed-out case, against the service's default Club
    // answer. It checks the job result, the section's subtitles and prices, and which product
    // cards offer an enabled install button.
    TEST_F (ClubJobTest, EachAccountGetsItsPlanAndSignedOutUsersThePublicPrices)
    {
        struct Case
        {
            const char* account;
            const char* password;
            const char* subscription;
            const char* plusSubtitle;
            juce::StringArray installable; // product cards whose button is enabled
        };

        // The signed-out case has no credentials and enables no card. The Club account enables a
        // subset of the PLUS account's cards. The account without a subscription enables none.
        const Case cases[] {
            { nullptr, nullptr, "Sign in to check Club", "Available only with a current Club PLUS plan", {} },
            { "demo", "demo-velmira", "Club PLUS", "Presets PLUS: Velmira Cinematic · Tutoriales de mezcla con KVL Bundle FX · Samples PLUS: Drumforge Vintage Kits", { "tavrin-velmira", "tavrin-velmira-fx", "tavrin-kvl-orvane", "tavrin-kvl-pellum", "tavrin-kvl-quirra", "drumforge_pro", "tavrin-solenne", "tavrin-ferrocast" } },
            { "clubber", "club-member", "Club", "Available only with a current Club PLUS plan", { "tavrin-velmira", "tavrin-velmira-fx", "tavrin-kvl-orvane", "tavrin-kvl-pellum", "drumforge_pro" } },
            { "nina", "nina-solenne", "No active Club subscription", "Available only with a current Club PLUS plan", {} },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.account != nullptr ? c.account : "signed out");
            // A signed-out case uses a bare ApiClient on the scope's base URL, so the request
            // carries no session.
            auto client = c.account != nullptr ? signedInClient (c.account, c.password) : std::make_unique<ApiClient> (scope().baseUrl());
            const bool signedIn = c.account != nullptr;

            const auto result = fetchClub (*client, UiLanguage::English);

            EXPECT_EQ (result.status, 200);
            EXPECT_TRUE (result.clubLoaded);
            EXPECT_EQ (result.signedIn, signedIn);
            EXPECT_EQ (result.message, signedIn ? "Club status checked with the server." : "");
            // A signed-out result keeps its entries empty. With a session, the job also re-reads
            // the library.
            EXPECT_EQ (result.entries.empty(), ! signedIn) << "the library is re-read with a session only";

            const auto section = sectionOf (result, available (result));
            EXPECT_EQ (section.subscription.subtitle, juce::String::fromUTF8 (c.subscription));
            EXPECT_EQ (section.plans.clubPrice, clubPrice);
            EXPECT_EQ (section.plans.plusPrice, plusPrice);
            EXPECT_EQ (section.plus.subtitle, juce::String::fromUTF8 (c.plusSubtitle));
            // signedIn is checked first, so juce::String is never built from a null account
            // pointer. Only the PLUS account gets a visible primary action on the PLUS card.
            EXPECT_EQ (section.plus.primary.visible, signedIn && juce::String (c.account) == "demo");

            juce::StringArray installable;

            // Enabled cards are gathered in section order, and the comparison below checks them
            // element by element. A different card order therefore fails the case.
            for (const auto& card : section.products)
                if (card.primary.enabled)
                    installable.add (card.id);

            EXPECT_EQ (installable, c.installable);

            if (signedIn)
            {
                // This card belongs to no plan, yet it must be present for every signed-in
                // account. Its detail text tells the account without a subscription that one is
                // needed, and tells the others that their plan leaves it out.
                const auto* brasswick = cardOf (section, "tavrin-brasswick");
                ASSERT_NE (brasswick, nullptr);
                EXPECT_EQ (brasswick->detail, juce::String (c.account) == "nina" ? "Available with a current Club subscription." : "This plugin is not included in your Club plan.");
            }
        }
    }

    // Switches the service's Club answer between named variants and reads each one, either signed
    // in with the PLUS account or signed out.
    TEST_F (ClubJobTest, EveryAnswerVariantIsReadAsTheSectionExpects)
    {
        struct Case
        {
            const char* variant;
            bool signedIn;
            int status;
            const char* message; // nullptr: the service's own error text
            const char* subscription;
            juce::String club, plus;
        };

        // Signed out, the subscription line stays on the sign-in prompt whatever the service
        // answers, while prices still come from the answer. For example, two_club_plans shows the
        // 10.99 price both ways. The 503 cases lose both prices.
        const Case cases[] {
            { "unavailable", true, 200, "Service temporarily unavailable", "Service temporarily unavailable", clubPrice, plusPrice },
            { "price_as_string", true, 200, "Club status checked with the server.", "Club PLUS", noPrice, plusPrice },
            { "tax_missing", true, 200, "Club status checked with the server.", "Club PLUS", clubPrice, noPrice },
            { "other_currency", true, 200, "Club status checked with the server.", "Club PLUS", noPrice, noPrice },
            { "two_club_plans", true, 200, "Club status checked with the server.", "Club PLUS", juce::String::fromUTF8 ("€10.99/month · VAT included"), plusPrice },
            { "server_error", true, 503, nullptr, "Service temporarily unavailable", noPrice, noPrice },
            { "price_as_string", false, 200, "", "Sign in to check Club", noPrice, plusPrice },
            { "two_club_plans", false, 200, "", "Sign in to check Club", juce::String::fromUTF8 ("€10.99/month · VAT included"), plusPrice },
            { "server_error", false, 503, nullptr, "Sign in to check Club", noPrice, noPrice },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.variant) + (c.signedIn ? " signed in" : " signed out"));
            // The variant is set before each case's request. ASSERT stops the test if the switch
            // is refused, so a stale answer is never checked.
            ASSERT_TRUE (scope().setClub (c.variant).wasOk());
            auto client = c.signedIn ? signedInClient ("demo", "demo-velmira") : std::make_unique<ApiClient> (scope().baseUrl());

            const auto result = fetchClub (*client, UiLanguage::English);
            EXPECT_EQ (result.status, c.status);
            EXPECT_TRUE (result.clubLoaded);
            EXPECT_EQ (result.signedIn, c.signedIn);

            // A given message must match exactly. Otherwise the request failed and the job reports
            // the service's own error text.
            if (c.message != nullptr)
            {
                EXPECT_EQ (result.message, c.message);
            }
            else
            {
                EXPECT_EQ (result.message, juce::String::fromUTF8 ("El servicio Club no está disponible en este momento."));
                EXPECT_TRUE (result.clubState.isVoid()) << "a failed request loads an empty document";
            }

            const auto section = sectionOf (result, available (result));
            EXPECT_EQ (section.subscription.subtitle, c.subscription);
            EXPECT_EQ (section.plans.clubPrice, c.club);
            EXPECT_EQ (section.plans.plusPrice, c.plus);
        }
    }

    TEST_F (ClubJobTest, FailedOrRefusedRequestsLeaveThePublicView)
    {
        // A server error without a body: the job still loads an empty document.
        ASSERT_TRUE (scope().setFault (clubPath, StandinFault::empty500, 1).wasOk());
        auto client = signedInClient ("demo", "demo-velmira");
        // Spanish is asked for here, so this test checks only that the message is non-empty and
        // equal to the error.
        auto result = fetchClub (*client, UiLanguage::Spanish);

        EXPECT_EQ (result.status, 500);
        EXPECT_TRUE (result.clubLoaded);
        EXPECT_TRUE (result.clubState.isVoid());
        EXPECT_TRUE (result.signedIn);
        EXPECT_TRUE (result.message.isNotEmpty());
        EXPECT_EQ (result.message, result.error);
        EXPECT_FALSE (result.entries.empty()) << "the library is still re-read";

        // A refused session ends it: nothing more is asked.
        ASSERT_TRUE (scope().setFault (clubPath, StandinFault::unauthorized, 1).wasOk());
        result = fetchClub (*client, UiLanguage::Spanish);

        EXPECT_EQ (result.status, 401);
        EXPECT_FALSE (result.signedIn);
        EXPECT_FALSE (client->hasSession());
        EXPECT_TRUE (result.entries.empty());
        EXPECT_TRUE (result.clubState.isVoid());
    }

    /** A main view (preview mode: no timer, no start-up job) whose client
        talks to the test's scope, in Spanish. */
    class ClubCardInstall : public ServicePackageTest
    {
    protected:
        void SetUp() override
        {
            // If the base setup failed fatally, the view is never built, and TearDown only resets
            // a null pointer.
            ServicePackageTest::SetUp();

            if (HasFatalFailure())
                return;

            // The API URL is put in the environment before MainComponent is constructed, so the
            // view's client reaches this test's scope. api is optional because the URL is known
            // only after the base SetUp.
            api.emplace ("KVL_CENTER_API_URL", scope().baseUrl().toRawUTF8());
            view = std::make_unique<MainComponent> (false);
        }

        // The view is destroyed here, ahead of the fixture's members, which include the
        // environment overrides.
        void TearDown() override { view.reset(); }

        template <typename T>
        T& find (const juce::String& id)
        {
            // Looks up a child component of type T in the view by its component id.
            return child<T> (*view, id);
        }

        void waitForJob()
        {
            // Pumps until the view is no longer busy, with a limit of 60000 passed to pumpUntil.
            // On failure it prints the view's status text. A fatal failure here returns only from
            // this helper.
            ASSERT_TRUE (pumpUntil ([this]
                                    { return ! view->isBusy(); },
                                    60000))
                << view->statusText();
        }

        // LC_ALL and LC_MESSAGES are cleared and LANG is set to a Spanish locale, which is why the
        // view's texts below are Spanish. As members, they are in place before SetUp builds the
        // view.
        ScopedEnvironment lcAll { "LC_ALL", nullptr };
        ScopedEnvironment lcMessages { "LC_MESSAGES", nullptr };
        ScopedEnvironment lang { "LANG", "es_ES.UTF-8" };
        std::optional<ScopedEnvironment> api;
        std::unique_ptr<MainComponent> view;
    };

    // Signs in through the form with the Club account, opens the Club tab, and installs a plan
    // plugin from its card.
    TEST_F (ClubCardInstall, APluginOfThePlanInstallsFromItsCardWhichThenShowsItInstalled)
    {
        type (find<juce::TextEditor> ("identifierEditor"), "clubber");
        type (find<juce::TextEditor> ("secretEditor"), "club-member");
        press (find<juce::Button> ("submitButton"));
        waitForJob();
        ASSERT_TRUE (view->isSignedIn()) << view->statusText();

        press (find<juce::Button> ("clubTab"));
        // The status is read right after the press, while the Club job is still running.
        EXPECT_EQ (view->statusText(), "Consultando Tavrin Club...");
        waitForJob();
        EXPECT_EQ (view->statusText(), "Estado Club consultado en el servidor.");
        EXPECT_EQ (find<ClubCard> ("clubSubscription").subtitle, "Club");

        // A PLUS-only card stays disabled for this Club account and shows the not-in-your-plan
        // detail.
        const auto& quirra = find<ClubCard> ("tavrin-kvl-quirra");
        EXPECT_FALSE (quirra.primaryButton.isEnabled());
        EXPECT_EQ (quirra.detail, juce::String::fromUTF8 ("Este plugin no está incluido en tu plan Club."));

        {
            // This reference is scoped to the block. After the job the card is looked up again by
            // id rather than through it.
            auto& pellum = find<ClubCard> ("tavrin-kvl-pellum");
            EXPECT_EQ (pellum.status, "SIN INSTALAR");
            EXPECT_EQ (pellum.primaryButton.getButtonText(), "DESCARGAR E INSTALAR");
            ASSERT_TRUE (pellum.primaryButton.isEnabled());
            press (pellum.primaryButton);
        }

        // Waiting for the job to start first keeps waitForJob from returning at once on a view
        // that is not yet busy.
        ASSERT_TRUE (pumpUntil ([this]
                                { return view->isBusy(); }));
        EXPECT_EQ (view->statusText(), "Descargando e instalando KVL Pellum...");
        waitForJob();
        EXPECT_EQ (view->statusText(), "Plugin instalado. Vuelve a abrir tu DAW para utilizarlo.");

        const auto& pellum = find<ClubCard> ("tavrin-kvl-pellum");
        // The expected version is the library entry's current_version_macos. The card must show it
        // both as installed and as available.
        const auto* entry = entryOf (view->getEntries(), "tavrin-kvl-pellum");
        ASSERT_NE (entry, nullptr);
        const auto version = entry->item["current_version_macos"].toString();
        ASSERT_TRUE (version.isNotEmpty());

        EXPECT_EQ (pellum.status, juce::String::fromUTF8 ("AL DÍA"));
        EXPECT_EQ (pellum.statusColour, palette::currentGreen);
        EXPECT_EQ (pellum.subtitle, "Instalada " + version + juce::String::fromUTF8 ("  ·  Disponible ") + version);
        EXPECT_EQ (pellum.primaryButton.getButtonText(), "REINSTALAR");
        EXPECT_TRUE (pellum.primaryButton.isEnabled());

        // The package came through the Club route.
        const auto clubFolder = packageDownloadDirectory().getChildFile ("Club").getChildFile ("tavrin-kvl-pellum");
        // Exactly one file lands in the Club/<slug> folder under the download directory.
        EXPECT_EQ (clubFolder.getNumberOfChildFiles (juce::File::findFiles), 1);
    }
} // namespace
} // namespace kvl::test
