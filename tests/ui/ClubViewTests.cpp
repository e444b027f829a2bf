/*
 * Drives the whole main view through its Club tab and checks what the Club section shows for each
 * account state. The ClubView fixture builds a MainComponent, opens the Club tab, waits for that
 * tab's own refresh to end, optionally signs in, and then feeds a Result through run() so the
 * section is rebuilt from a chosen club document and library entries. describe() flattens a
 * ClubCard into one pipe-separated line of its texts and visible buttons, so one expectation
 * compares a whole card. The tests cover signed-out views, the club, none and plus plans, an
 * unavailable or failed service, switching languages, running jobs and the manage button opening a
 * browser.
 */
#include "ViewFixture.h"
#include "platform/Display.h"
#include "service/ServiceAddress.h"
#include "ui/Palette.h"
#include "ui/club/ClubCard.h"
#include "ui/club/ClubPlans.h"
#include "ui/library/ReleaseNotesBox.h"

#include <thread>

using kvl::test::installation;
using kvl::test::json;
using kvl::test::utf8;
namespace palette = kvl::palette;

namespace
{
// Two valid monthly EUR plans with tax included, so both price lines format, as 9.99 and 14.99;
// used both inside club documents and as the signed-out document's plans.
const char* const prices = R"([{"plan":"club","price_minor":999,"currency":"EUR","interval":"month","tax_included":true},
                               {"plan":"plus","price_minor":1499,"currency":"EUR","interval":"month","tax_included":true}])";

// Starts from an active club state listing three product slugs and two exclusive content names,
// then overwrites available, plan and plans. available is stored as a boolean; the unavailable
// tests show a string "true" is not taken as available.
juce::var clubDocument (const char* plan, bool available = true)
{
    auto document = json (R"({"plan":"club","status":"active","products":["tavrin-velmira","tavrin-kvl-orvane","drumforge_pro"],
                             "exclusive_content":[{"name":"Presets PLUS"},{"name":"Tutoriales"}]})");
    auto* object = document.getDynamicObject();
    object->setProperty ("available", available);
    object->setProperty ("plan", plan);
    object->setProperty ("plans", json (prices));
    return document;
}

// The account's library: Velmira owned and offered in 3.0.18 with notes.
const char* const library = R"({"products":[
    {"slug":"tavrin-velmira","name":"Velmira","kind":"full","owned":true,"current_version_macos":"3.0.18","release_notes":"Nuevos presets."},
    {"slug":"tavrin-kvl-orvane","name":"KVL Orvane","kind":"full","owned":false,"current_version_macos":"2.1.0"}]})";

/** One card as a line of text: what it shows and which buttons it offers. */
juce::String describe (juce::Component& component)
{
    // Rows may hold components that are not cards; those are reported by ID with a marker instead
    // of failing the cast.
    auto* card = dynamic_cast<kvl::ClubCard*> (&component);

    if (card == nullptr)
        return component.getComponentID() + " (no card)";

    // Empty fields still take their place, which gives the runs of " |  | " in the expected
    // strings and keeps each field at a fixed position.
    juce::StringArray parts { card->getComponentID(), card->title, card->subtitle, card->status, card->detail, card->footnote };

    // Only visible buttons are listed, always in this order, each as its component ID and text,
    // with " (off)" when disabled.
    for (auto* button : { &card->primaryButton, &card->thirdButton, &card->changesButton })
        if (button->isVisible())
            parts.add (button->getComponentID() + ":" + button->getButtonText() + (button->isEnabled() ? "" : " (off)"));

    return parts.joinIntoString (" | ");
}

class ClubView : public ::testing::Test
{
protected:
    // Declared before view, so it is constructed first and destroyed last, and the view lives
    // inside these surroundings with an English locale.
    kvl::test::ViewSurroundings surroundings { "en_US.UTF-8" };
    std::unique_ptr<kvl::MainComponent> view = std::make_unique<kvl::MainComponent> (false);

    template <typename T>
    T& find (const juce::String& id)
    {
        return kvl::test::child<T> (*view, id);
    }

    juce::Component& rows() { return find<juce::Component> ("rowsContent"); }

    // The job ignores the client and returns the given result. An ASSERT failure here ends only
    // this helper, not the calling test.
    void apply (kvl::MainComponent::Result result)
    {
        view->run ("Working...", [result] (kvl::ApiClient&)
                   { return result; });
        ASSERT_TRUE (kvl::test::pumpUntil ([this]
                                           { return ! view->isBusy(); }));
    }

    void click (const juce::String& id)
    {
        find<juce::Button> (id).triggerClick();
        // triggerClick delivers the click asynchronously, so the message loop is pumped for 20 ms
        // to let it arrive and act.
        kvl::test::pumpFor (20);
    }

    /** Opens the Club tab (whose own refresh fails: the view reaches no
        service) and then hands the view a Club job's result. */
    void showClub (bool signedIn, const juce::var& document, std::vector<kvl::LibraryEntry> entries = {})
    {
        // Opening the tab starts a refresh that fails because no service is reachable; waiting for
        // it to end keeps its result from arriving after, and replacing, the injected one.
        click ("clubTab");
        ASSERT_TRUE (kvl::test::pumpUntil ([this]
                                           { return ! view->isBusy(); }));

        if (signedIn)
            kvl::test::signInWithSession (*view);

        kvl::MainComponent::Result result;
        result.signedIn = signedIn;
        // clubLoaded makes the view take clubState; an empty var stands for a failed request in
        // the unavailable test.
        result.clubLoaded = true;
        result.clubState = document;
        result.entries = std::move (entries);
        apply (result);
    }

    juce::String card (const juce::String& id) { return describe (find<juce::Component> (id)); }

    kvl::ClubPlans& plans() { return find<kvl::ClubPlans> ("clubPlans"); }

    // Section cards all have IDs starting with "club", so the remaining cards are products.
    std::vector<kvl::ClubCard*> productCards()
    {
        std::vector<kvl::ClubCard*> found;

        for (auto* c : rows().getChildren())
            if (auto* card = dynamic_cast<kvl::ClubCard*> (c); card != nullptr && ! c->getComponentID().startsWith ("club"))
                found.push_back (card);

        return found;
    }

    std::vector<kvl::LibraryEntry> entries (const char* document)
    {
        auto list = kvl::MainComponent::collect (json (document));

        // Velmira gets an AU at 3.0.10 and a VST3 at 3.0.18; against the offered 3.0.18 the card
        // lists both versions and reports an update because one format lags.
        for (auto& entry : list)
            if (entry.product.slug == "tavrin-velmira")
                entry.installations = { installation ("AU", "3.0.10", "/Library/Audio/Plug-Ins/Components/Velmira.component"),
                                        installation ("VST3", "3.0.18", "/Library/Audio/Plug-Ins/VST3/Velmira.vst3") };

        return list;
    }
};
} // namespace

// Signed out, the rows open with the three section cards, end with clubPlus, and list products
// between them while leaving out the bundle, demo and levelscope slugs.
TEST_F (ClubView, SignedOutShowsThePublicPricesAndNothingToInstall)
{
    // Builds {"plans":[...]} by wrapping the shared plan list, so the document carries prices but
    // no plan or products.
    showClub (false, json ((R"({"plans":)" + juce::String (prices) + "}").toRawUTF8()));

    juce::StringArray ids;

    for (auto* c : rows().getChildren())
        ids.add (c->getComponentID());

    EXPECT_EQ (ids[0], "clubSubscription");
    EXPECT_EQ (ids[1], "clubPlans");
    EXPECT_EQ (ids[2], "clubIncluded");
    EXPECT_EQ (ids[3], "tavrin-velmira");
    EXPECT_EQ (ids[4], "tavrin-velmira-fx");
    EXPECT_FALSE (ids.contains ("tavrin-kvl-bundle"));
    EXPECT_FALSE (ids.contains ("tavrin-velmira-demo"));
    EXPECT_FALSE (ids.contains ("kvl-levelscope"));
    EXPECT_EQ (ids[ids.size() - 1], "clubPlus");

    EXPECT_EQ (card ("clubSubscription"), "clubSubscription | Your subscription | Sign in to check Club |  |  |  | third:MANAGE SUBSCRIPTION");
    EXPECT_EQ (card ("clubIncluded"), "clubIncluded | Included plugins | Current and future eligible plugins |  |  | ");
    EXPECT_EQ (card ("tavrin-velmira"), "tavrin-velmira | Velmira |  | NOT INSTALLED | Available with a current Club subscription. |  | primary:DOWNLOAD AND INSTALL (off)");
    EXPECT_EQ (card ("clubPlus"), "clubPlus | PLUS exclusive content | Available only with a current Club PLUS plan |  |  | The displayed price does not prove an active subscription.");

    EXPECT_EQ (plans().clubPrice, utf8 ("€9.99/month · VAT included"));
    EXPECT_EQ (plans().plusPrice, utf8 ("€14.99/month · VAT included"));
    EXPECT_EQ (plans().clubTitle, "Club");
    EXPECT_EQ (plans().plusTitle, "Club PLUS");
    EXPECT_EQ (plans().note, "The displayed price does not prove an active subscription.");

    // Nine product cards, each with a visible but disabled install button and the subscription
    // hint.
    EXPECT_EQ (productCards().size(), 9u);

    for (auto* product : productCards())
    {
        EXPECT_TRUE (product->primaryButton.isVisible()) << product->getComponentID();
        EXPECT_FALSE (product->primaryButton.isEnabled()) << product->getComponentID();
        EXPECT_EQ (product->detail, "Available with a current Club subscription.");
    }
}

// With the club plan, products in the document's list can be installed even when not owned, as
// Orvane shows; Solenne, absent from that list, stays disabled with its own hint. The lagging
// Velmira card is drawn in the outdated red.
TEST_F (ClubView, ClubPlanOffersItsProductsOnly)
{
    showClub (true, clubDocument ("club"), entries (library));

    EXPECT_EQ (card ("clubSubscription"), "clubSubscription | Your subscription | Club |  |  |  | third:MANAGE SUBSCRIPTION");
    EXPECT_EQ (card ("tavrin-velmira"), utf8 ("tavrin-velmira | Velmira | Installed 3.0.10 / 3.0.18  ·  Available 3.0.18 | UPDATE AVAILABLE |  |  | primary:UPDATE | changes:View changes"));
    EXPECT_EQ (card ("tavrin-kvl-orvane"), "tavrin-kvl-orvane | KVL Orvane | Available 2.1.0 | NOT INSTALLED |  |  | primary:DOWNLOAD AND INSTALL");
    EXPECT_EQ (card ("tavrin-solenne"), "tavrin-solenne | Solenne |  | NOT INSTALLED | This plugin is not included in your Club plan. |  | primary:DOWNLOAD AND INSTALL (off)");
    EXPECT_EQ (card ("clubPlus"), "clubPlus | PLUS exclusive content | Available only with a current Club PLUS plan |  |  | The displayed price does not prove an active subscription.");
    EXPECT_EQ (find<kvl::ClubCard> ("tavrin-velmira").statusColour, palette::outdatedRed);
}

// A box is a window of its own: it needs a display. ctest runs it again on a
// virtual one with a window manager (ui_release_notes_under_xvfb).
using ReleaseNotesBoxOfClubCard = ClubView;

// changesButton.onClick is called directly instead of triggerClick, so the box is already modal
// when getCurrentlyModalComponent is asked.
TEST_F (ReleaseNotesBoxOfClubCard, ShowsTheProductsNotesInTheProgramsLook)
{
    if (! kvl::platform::displayAvailable())
        GTEST_SKIP() << "no display";

    showClub (true, clubDocument ("club"), entries (library));
    find<kvl::ClubCard> ("tavrin-velmira").changesButton.onClick();

    auto* box = dynamic_cast<kvl::ReleaseNotesBox*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    // The box is named after the product and its offered version.
    EXPECT_EQ (box->getName(), utf8 ("Velmira · 3.0.18"));

    // Closing the box and pumping lets it go away before the fixture destroys the view.
    box->exitModalState (0);
    kvl::test::pumpFor (50);
}

// Plan "none" leaves every product disabled with the subscription hint, while the products listed
// in the document change nothing.
TEST_F (ClubView, AccountWithoutPlanIsOfferedTheSubscription)
{
    showClub (true, clubDocument ("none"), entries (library));

    EXPECT_EQ (card ("clubSubscription"), "clubSubscription | Your subscription | No active Club subscription |  |  |  | third:MANAGE SUBSCRIPTION");
    EXPECT_EQ (card ("clubPlus"), "clubPlus | PLUS exclusive content | Available only with a current Club PLUS plan |  |  | The displayed price does not prove an active subscription.");

    for (auto* product : productCards())
    {
        EXPECT_FALSE (product->primaryButton.isEnabled()) << product->getComponentID();
        EXPECT_EQ (product->detail, "Available with a current Club subscription.") << product->getComponentID();
    }
}

// With plus, the PLUS card lists the exclusive content names and offers to open the library.
TEST_F (ClubView, PlusPlanListsItsExclusiveContentAndOpensTheLibrary)
{
    showClub (true, clubDocument ("plus"), entries (library));

    EXPECT_EQ (card ("clubSubscription"), "clubSubscription | Your subscription | Club PLUS |  |  |  | third:MANAGE SUBSCRIPTION");
    EXPECT_EQ (card ("clubPlus"), utf8 ("clubPlus | PLUS exclusive content | Presets PLUS · Tutoriales |  |  | The displayed price does not prove an active subscription. | primary:OPEN LIBRARY"));

    // Cards stack by their own heights.
    const int heights[] = { 156, 158, 140 };
    int y = 0;

    for (int i = 0; i < 3; ++i)
    {
        // Each card starts where the previous one ended, at the viewport width less 14.
        EXPECT_EQ (rows().getChildComponent (i)->getBounds(), juce::Rectangle<int> (0, y, find<juce::Component> ("rowsViewport").getWidth() - 14, heights[i]));
        y += heights[i];
    }

    EXPECT_EQ (rows().getChildComponent (3)->getHeight(), 178);
    // 2196 in all: the three section cards, nine product cards of 178 and a final 140 for the card
    // that follows them.
    EXPECT_EQ (rows().getHeight(), 156 + 158 + 140 + 9 * 178 + 140);

    find<kvl::ClubCard> ("clubPlus").primaryButton.triggerClick();
    kvl::test::pumpFor (50);
    // Opening the library from the PLUS card swaps the Club section out of the view.
    EXPECT_EQ (kvl::test::findDescendant<juce::Component> (*view, "clubSubscription"), nullptr) << "the PLUS section replaced the Club section";

    // Back in the Club, the same document still holds.
    click ("clubTab");
    ASSERT_TRUE (kvl::test::pumpUntil ([this]
                                       { return ! view->isBusy(); }));
    EXPECT_NE (kvl::test::findDescendant<juce::Component> (*view, "clubSubscription"), nullptr);
}

// Neither available false, available as text nor a missing document counts as an active plan: the
// subscription card reports the service as unavailable and even the plus plan's product buttons
// stay disabled. Prices still show when the document carries valid plans, as in the first case.
TEST_F (ClubView, UnavailableAndFailedServiceFallBackToThePublicView)
{
    const struct
    {
        juce::var document;
        const char* clubPrice;
        const char* what;
    } cases[] = {
        { clubDocument ("plus", false), "€9.99/month · VAT included", "available false" },
        { json (R"({"available":"true","plan":"plus","products":["tavrin-velmira"]})"), "Price available in the shop", "available as text" },
        { juce::var(), "Price available in the shop", "failed request" },
    };

    for (const auto& c : cases)
    {
        // A fresh view per case, so no club state from the previous case carries over.
        view = std::make_unique<kvl::MainComponent> (false);
        showClub (true, c.document, entries (library));

        EXPECT_EQ (card ("clubSubscription"), "clubSubscription | Your subscription | Service temporarily unavailable |  |  |  | third:MANAGE SUBSCRIPTION") << c.what;
        EXPECT_EQ (card ("clubPlus"), "clubPlus | PLUS exclusive content | Available only with a current Club PLUS plan |  |  | The displayed price does not prove an active subscription.") << c.what;
        EXPECT_EQ (card ("tavrin-velmira"), utf8 ("tavrin-velmira | Velmira | Installed 3.0.10 / 3.0.18  ·  Available 3.0.18 | UPDATE AVAILABLE | Available with a current Club subscription. |  | primary:UPDATE (off) | changes:View changes")) << c.what;

        EXPECT_EQ (plans().clubPrice, utf8 (c.clubPrice)) << c.what;

        // Stale data also stops the rows from offering the Club route.
        EXPECT_FALSE (view->clubFresh()) << c.what;
    }
}

// Combo IDs 1 to 6 choose Spanish, English, German, French, Italian and Portuguese. The Club
// section follows all six, while the rest of the view, such as the changes button and the library
// tab, changes only for Spanish and stays English otherwise.
TEST_F (ClubView, SectionSpeaksTheChosenLanguageWhileTheViewKeepsEnglish)
{
    showClub (true, clubDocument ("plus"), entries (library));

    const struct
    {
        int id;
        const char* subscription;
        const char* manage;
        const char* changes;
        const char* libraryTab;
    } cases[] = {
        { 3, "Dein Abonnement", "ABONNEMENT VERWALTEN", "View changes", "My library" },
        { 4, "Ton abonnement", "GÉRER L'ABONNEMENT", "View changes", "My library" },
        { 5, "Il tuo abbonamento", "GESTISCI ABBONAMENTO", "View changes", "My library" },
        { 6, "A tua subscrição", "GERIR SUBSCRIÇÃO", "View changes", "My library" },
        { 1, "Tu suscripción", "GESTIONAR SUSCRIPCIÓN", "Ver cambios", "Mi biblioteca" },
        { 2, "Your subscription", "MANAGE SUBSCRIPTION", "View changes", "My library" },
    };

    for (const auto& c : cases)
    {
        // setSelectedId notifies listeners asynchronously, hence the pump before reading the
        // texts.
        find<juce::ComboBox> ("languageBox").setSelectedId (c.id);
        kvl::test::pumpFor (20);

        const auto& subscription = find<kvl::ClubCard> ("clubSubscription");
        EXPECT_EQ (subscription.title, utf8 (c.subscription)) << c.id;
        EXPECT_EQ (subscription.thirdButton.getButtonText(), utf8 (c.manage)) << c.id;
        EXPECT_EQ (find<kvl::ClubCard> ("tavrin-velmira").changesButton.getButtonText(), utf8 (c.changes)) << c.id;
        EXPECT_EQ (find<juce::Button> ("libraryTab").getButtonText(), utf8 (c.libraryTab)) << c.id;
    }

    // The loop ends on English; switching to German shows the plan prices are formatted again in
    // the new language.
    find<juce::ComboBox> ("languageBox").setSelectedId (3);
    kvl::test::pumpFor (20);
    EXPECT_EQ (plans().plusPrice, utf8 ("14,99 €/Monat · inkl. MwSt."));
}

TEST_F (ClubView, ButtonsWaitWhileAJobRuns)
{
    showClub (true, clubDocument ("plus"), entries (library));
    ASSERT_TRUE (find<kvl::ClubCard> ("tavrin-velmira").primaryButton.isEnabled());

    // Holds the job on its worker thread until signalled; the 5000 ms limit keeps a failing test
    // from hanging.
    juce::WaitableEvent release;
    view->run ("Working...", [&release] (kvl::ApiClient&)
               {
                   release.wait (5000);
                   kvl::MainComponent::Result r;
                   r.signedIn = true;
                   return r; });
    kvl::test::pumpFor (20);

    // While the job runs, every card button checked here is disabled, section buttons included.
    EXPECT_FALSE (find<kvl::ClubCard> ("tavrin-velmira").primaryButton.isEnabled());
    EXPECT_FALSE (find<kvl::ClubCard> ("clubSubscription").thirdButton.isEnabled());
    EXPECT_FALSE (find<kvl::ClubCard> ("clubPlus").primaryButton.isEnabled());

    release.signal();
    ASSERT_TRUE (kvl::test::pumpUntil ([this]
                                       { return ! view->isBusy(); }));
    EXPECT_TRUE (find<kvl::ClubCard> ("tavrin-velmira").primaryButton.isEnabled());
}

TEST_F (ClubView, ManageOpensTheAccountPageInTheBrowser)
{
    // Both display variables are removed, and BROWSER points at a script that writes its first
    // argument to opened.txt, so the opened address can be read back.
    kvl::test::ScopedEnvironment noDisplay ("DISPLAY", nullptr);
    kvl::test::ScopedEnvironment noWayland ("WAYLAND_DISPLAY", nullptr);
    const auto opened = surroundings.root.folder().getChildFile ("opened.txt");
    const auto browser = surroundings.root.folder().getChildFile ("browser.sh");
    // Single quotes around the output path keep the shell from splitting it.
    ASSERT_TRUE (browser.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (browser.setExecutePermission (true));
    kvl::test::ScopedEnvironment browserVariable ("BROWSER", browser.getFullPathName().toRawUTF8());

    showClub (false, juce::var());
    find<kvl::ClubCard> ("clubSubscription").thirdButton.triggerClick();

    // Waits for content, not only the file, since the shell may create the file before printf
    // writes to it.
    ASSERT_TRUE (kvl::test::pumpUntil ([&]
                                       { return opened.existsAsFile() && opened.getSize() > 0; }));
    EXPECT_EQ (opened.loadFileAsString(), kvl::clubAccountPageUrl());
    EXPECT_TRUE (kvl::clubAccountPageUrl().startsWith ("https://"));
    EXPECT_TRUE (kvl::clubAccountPageUrl().endsWith ("/tienda/my-account/"));
}
