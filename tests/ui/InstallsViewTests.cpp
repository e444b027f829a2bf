/*
 * Covers three parts of the library view. manageMenu decides which of Verify, Repair and Uninstall
 * are enabled, and how Repair is labelled, from the installed flag, canInstall and the row
 * context. The job log helpers strip the mailbox part of addresses and build the line logged when
 * a job ends. The OfflineStart fixture stores a library for one account before creating the view,
 * then each test signs in through run() and presses refresh, waiting for the job to start and then
 * to end, and checks whether the kept library is shown.
 */
#include "ViewFixture.h"
#include "service/OfflineLibrary.h"
#include "ui/JobLog.h"
#include "ui/library/CardModel.h"
#include "ui/library/ManageMenu.h"

namespace kvl::test
{
namespace
{
    struct MenuCase
    {
        const char* name;
        bool installed, canInstall, signedIn, busy, offline;
        std::vector<bool> enabled; // Verify, Repair, Uninstall…
        const char* repairText;
    };

    TEST (ManageMenu, OffersWhatTheDiskAndTheServiceAllow)
    {
        // Not installed gives an empty menu and a running job disables all three items; offline,
        // signed out or not in the account keep Verify and Uninstall but disable Repair and put
        // the reason in its text.
        const MenuCase cases[] = {
            { "not installed", false, true, true, false, false, {}, "" },
            { "installed, signed in", true, true, true, false, false, { true, true, true }, "Repair" },
            { "a job runs", true, true, true, true, false, { false, false, false }, "Repair" },
            { "offline", true, true, true, false, true, { true, false, true }, "Repair (offline)" },
            { "signed out", true, false, false, false, false, { true, false, true }, "Repair (sign in first)" },
            { "not in the account", true, false, true, false, false, { true, false, true }, "Repair (not in your account)" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            RowContext context;
            context.spanish = false;
            context.signedIn = c.signedIn;
            context.busy = c.busy;
            context.offline = c.offline;

            const auto items = manageMenu (c.installed, c.canInstall, context);
            ASSERT_EQ (items.size(), c.enabled.size());

            for (size_t i = 0; i < items.size(); ++i)
                EXPECT_EQ (items[i].enabled, c.enabled[i]) << items[i].text;

            if (! items.empty())
            {
                EXPECT_EQ (items[1].text, c.repairText);
                EXPECT_EQ (items[2].text, utf8 ("Uninstall\xe2\x80\xa6"));
            }

            // anyEnabled holds exactly when an item is enabled, which in these cases means
            // installed and no job running.
            EXPECT_EQ (anyEnabled (items), ! c.busy && c.installed);
        }
    }

    TEST (JobLogLines, KeepOnlyTheDomainOfAnAddress)
    {
        // The part before the @ goes, whatever it contains (dots, plus signs, underscores,
        // surrounding brackets); a bare @domain has nothing to remove and stays as it is.
        const std::pair<const char*, const char*> cases[] = {
            { "Signed in as demo@tavrin.test.", "Signed in as @tavrin.test." },
            { "<nina.r+kvl@mail.example> and (x_y@b.c)", "<@mail.example> and (@b.c)" },
            { "sign-in code requested for @tavrin.test", "sign-in code requested for @tavrin.test" },
            { "no address here", "no address here" },
        };

        for (const auto& [text, kept] : cases)
            EXPECT_EQ (withoutMailboxes (text), kept) << text;

        // An empty error gives a "job ended" line with the result; a non-empty one gives "job
        // failed" with the error, itself stripped of mailboxes. The number is the elapsed time in
        // milliseconds.
        EXPECT_EQ (jobEndLine ("Installing Drumforge...", {}, "Could not connect to demo@x.test", 12),
                   "job failed after 12 ms: Installing Drumforge... -> Could not connect to @x.test");
        EXPECT_EQ (jobEndLine ("Verifying Drumforge...", "All 3 files intact", {}, 5),
                   "job ended after 5 ms: Verifying Drumforge... -> All 3 files intact");
    }

    /** A view whose service cannot be reached (a closed loopback port) and
        whose account's library was kept earlier. */
    class OfflineStart : public ::testing::Test
    {
    protected:
        const juce::String service = "https://127.0.0.1:9/wp-json/kvl-center/v1";
        ViewSurroundings surroundings { "en_US.UTF-8", service.toRawUTF8() };
        // The time stored with the cache; the status text is expected to be built from exactly
        // this value.
        const juce::Time savedAt { 2026, 11, 14, 9, 12, 0, 0, false };
        std::unique_ptr<MainComponent> view;

        void SetUp() override
        {
            juce::Array<juce::var> products;
            products.add (object ({ { "slug", "drumforge_pro" }, { "owned", true }, { "current_version_macos", "1.0.54" } }));
            // The library is kept under this service and a lower-case address; the first test
            // signs in with mixed case and still finds it.
            ASSERT_TRUE (storeLibraryCache (service, "demo@tavrin.test", object ({ { "products", products } }), savedAt).wasOk());

            view = std::make_unique<MainComponent> (false);
            view->setSize (1160, 800);
        }

        void signInAs (const char* email)
        {
            view->run ("Signing in...", [email] (ApiClient& api)
                       {
                const auto expires = juce::Time::currentTimeMillis() / 1000 + 3600;
                // A 64-character token that expires an hour from now, so the session counts as
                // current.
                api.acceptSession (object ({ { "token", juce::String::repeatedString ("ab", 32) }, { "expires_at", expires }, { "email", email } }));
                MainComponent::Result result;
                result.signedIn = api.hasSession();
                return result; });
            ASSERT_TRUE (pumpUntil ([this]
                                    { return ! view->isBusy(); }));
        }

        /** Clicks a button of the view (the click arrives asynchronously)
            and waits for the job it starts to end. */
        void press (juce::Button& button)
        {
            button.triggerClick();
            // Waiting for busy first keeps the idle check from passing before the click has
            // arrived; the 20 s limit leaves room for the failing connection attempt.
            ASSERT_TRUE (pumpUntil ([this]
                                    { return view->isBusy(); }));
            ASSERT_TRUE (pumpUntil ([this]
                                    { return ! view->isBusy(); },
                                    20000));
        }

        void refresh() { press (child<juce::Button> (*view, "refreshButton")); }

        // Null when the row is missing, hence the ASSERT_NE before using it.
        juce::Component* card (const char* slug) { return child<juce::Component> (*view, "rowsContent").findChildWithID (slug); }
    };

    TEST_F (OfflineStart, ShowsTheKeptLibraryWithInstallingDisabledAndARetry)
    {
        signInAs ("Demo@Tavrin.test");
        refresh();

        EXPECT_TRUE (view->isOffline());
        EXPECT_EQ (view->statusText(), offlineLibraryText (savedAt, false));

        auto* drumforge = card ("drumforge_pro");
        ASSERT_NE (drumforge, nullptr) << "the kept library's product is not shown";
        auto& install = child<juce::Button> (*drumforge, "install");
        auto& primary = child<juce::Button> (*drumforge, "primary");
        EXPECT_FALSE (install.isEnabled());
        EXPECT_FALSE (primary.isEnabled());
        // The tooltip names offline as the reason installing is unavailable.
        EXPECT_TRUE (install.getTooltip().startsWith ("Offline: installing needs"));

        auto& retry = child<juce::Button> (*view, "retryButton");
        EXPECT_TRUE (retry.isVisible());
        EXPECT_TRUE (retry.isEnabled());

        // The retry asks again; the service is still away, so the view stays offline.
        press (retry);
        EXPECT_TRUE (view->isOffline());
        EXPECT_EQ (view->statusText(), offlineLibraryText (savedAt, false));
    }

    // A different account has no stored library, so the failed refresh leaves the view not offline
    // and offers no retry.
    TEST_F (OfflineStart, AnotherAccountSeesNoKeptLibrary)
    {
        signInAs ("nina@tavrin.test");
        refresh();

        EXPECT_FALSE (view->isOffline());
        EXPECT_FALSE (child<juce::Button> (*view, "retryButton").isVisible());
        EXPECT_NE (view->statusText(), offlineLibraryText (savedAt, false));
    }
} // namespace
} // namespace kvl::test
