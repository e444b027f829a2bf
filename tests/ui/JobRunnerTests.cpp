/*
 * Tests how the main view runs background jobs. One job runs at a time while the view's controls
 * and card buttons stay disabled. Jobs requested meanwhile wait their turn, and each result is
 * applied back on the view. The fixture's helpers (find, rows, apply, signIn, click, cardIds)
 * drive the shared preview view. One test builds and destroys its own view to check what happens
 * to a result that arrives too late.
 */
#include "ViewFixture.h"

#include <atomic>
#include <thread>
#include <vector>

using kvl::test::pumpFor;
using kvl::test::pumpUntil;
using kvl::test::utf8;
using Result = kvl::MainComponent::Result;

namespace
{
// An empty subclass, so these tests share the preview view fixture under their own suite name.
class JobRunner : public kvl::test::PreviewViewTest
{
};

// A Result with only signedIn set, so applying it reports a session and nothing else.
Result signedInResult()
{
    Result r;
    r.signedIn = true;
    return r;
}
} // namespace

TEST_F (JobRunner, JobsAskedForWhileBusyWaitTheirTurnAndControlsWaitForTheFirst)
{
    juce::WaitableEvent release;
    std::vector<juce::String> ran;

    // The first job blocks on release for up to 5 s. This keeps the view busy while the checks
    // below run and while the later jobs are requested.
    view->run ("Primero...", [&] (kvl::ApiClient&)
               {
        release.wait (5000);
        Result r;
        r.message = "uno";
        return r; });

    EXPECT_TRUE (view->isBusy());
    EXPECT_EQ (view->statusText(), "Primero...");
    EXPECT_FALSE (find<juce::Button> ("refreshButton").isEnabled());
    EXPECT_FALSE (find<juce::Button> ("downloadsButton").isEnabled());
    EXPECT_FALSE (find<juce::Button> ("submitButton").isEnabled());
    EXPECT_FALSE (find<juce::TextEditor> ("identifierEditor").isEnabled());

    // Cards are rebuilt with their buttons disabled while the job runs.
    ASSERT_GT (rows().getNumChildComponents(), 0);
    for (auto* card : rows().getChildren())
    {
        EXPECT_FALSE (kvl::test::child<juce::Button> (*card, "view").isEnabled()) << card->getComponentID();
    }

    // Waiting jobs run in order once the first is applied; a newer job of a
    // waiting kind (same label) takes the older one's place.
    const auto job = [&ran] (const char* name)
    {
        // The inner lambda captures name by pointer to a string literal, so it stays valid when
        // the job runs later on the worker.
        return [&ran, name] (kvl::ApiClient&)
        {
            ran.push_back (name); // read once the view is idle again
            Result r;
            r.message = name;
            return r;
        };
    };
    // Queued behind the busy first job. The third call has the same label and replaces this one,
    // so "club old" never runs.
    view->run ("Club...", job ("club old"));
    view->run ("PLUS...", job ("plus"));
    view->run ("Club...", job ("club new"));
    // Queuing leaves the status alone: it still shows the label of the job that is running.
    EXPECT_EQ (view->statusText(), "Primero...");

    // Once the first job returns, its result is applied and the waiting jobs then start one after
    // another.
    release.signal();
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! view->isBusy(); }));
    // Pumping on after the view goes idle gives any job still left in the queue a chance to run,
    // so the check below also shows that nothing else was queued.
    pumpFor (50);

    // "club new" runs first because it took the older job's slot ahead of "plus". Only two jobs
    // ran even though three were requested.
    EXPECT_EQ (ran, (std::vector<juce::String> { "club new", "plus" }));
    // The status shows the message of the last applied result, not a job label.
    EXPECT_EQ (view->statusText(), "plus");
    EXPECT_TRUE (find<juce::Button> ("refreshButton").isEnabled());
    for (auto* card : rows().getChildren())
    {
        EXPECT_TRUE (kvl::test::child<juce::Button> (*card, "view").isEnabled()) << card->getComponentID();
    }
}

TEST_F (JobRunner, ThrowingJobBecomesTheFixedMessageAndLeavesTheViewUsable)
{
    view->run ("Trabajando...", [] (kvl::ApiClient&) -> Result
               { throw std::runtime_error ("boom"); });
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! view->isBusy(); }));

    // The exception text "boom" never reaches the status line; the fixed message replaces it.
    EXPECT_EQ (view->statusText(), utf8 ("La operación no pudo completarse."));
    EXPECT_FALSE (view->isSignedIn());

    // The view accepts a later result normally, so the failed job left no busy state behind.
    signIn();
    EXPECT_TRUE (view->isSignedIn());
}

// A plain TEST rather than the fixture, because the test must destroy the view itself while a job
// is running.
TEST (JobRunnerLifetime, ResultArrivingAfterTheViewIsGoneIsDropped)
{
    kvl::test::ViewSurroundings surroundings;
    auto view = std::make_unique<kvl::MainComponent> (false);
    juce::WaitableEvent started, release;
    std::atomic<bool> finished { false };

    view->run ("Trabajando...", [&] (kvl::ApiClient&)
               {
        started.signal();
        release.wait (5000);
        finished = true;
        return signedInResult(); });

    // Waiting for started ensures the job is on its worker before the view is destroyed.
    ASSERT_TRUE (started.wait (5000));
    // The signal comes from another thread after 50 ms, because the main thread will be blocked
    // inside view.reset().
    std::thread releaser ([&]
                          {
        juce::Thread::sleep (50);
        release.signal(); });

    view.reset(); // waits for the running job
    releaser.join();
    // finished being true shows that destruction waited for the job to complete.
    EXPECT_TRUE (finished.load());

    pumpFor (100); // the posted result finds no view
}

// The cases cover the precedence. A non-empty message wins even over an error, then the error,
// then a text chosen by signedIn.
TEST_F (JobRunner, StatusLineTakesMessageThenErrorThenTheSessionText)
{
    const struct
    {
        const char* message;
        const char* error;
        bool signedIn;
        const char* expected;
    } cases[] = {
        { "", "Fallo", true, "Fallo" },
        { "", "", true, "Biblioteca sincronizada." },
        { "Mensaje", "Fallo", false, "Mensaje" },
        { "", "", false, "Inicia sesión para gestionar tus productos." },
    };

    // Signing in refreshes the Club, whose outcome then fills the line.
    signIn();

    for (const auto& c : cases)
    {
        Result r;
        r.message = utf8 (c.message);
        r.error = utf8 (c.error);
        r.signedIn = c.signedIn;
        // All four results are applied to the same view in turn, so each case overwrites the
        // previous line.
        apply (r);
        EXPECT_EQ (view->statusText(), utf8 (c.expected));
    }
}

TEST_F (JobRunner, SignedInResultHidesTheSignInPanelAndMovesTheRows)
{
    EXPECT_TRUE (find<juce::Component> ("identifierEditor").isVisible());
    EXPECT_FALSE (find<juce::Component> ("logoutButton").isVisible());
    // 354 is the rows top when signed out; LayoutTests gives the same values for 1160x800.
    EXPECT_EQ (find<juce::Component> ("rowsViewport").getY(), 354);

    signIn();

    for (const auto* id : { "taglineLabel", "hintLabel", "identifierEditor", "secretEditor", "submitButton", "modeButton" })

    {
        EXPECT_FALSE (find<juce::Component> (id).isVisible()) << id;
    }

    EXPECT_TRUE (find<juce::Component> ("logoutButton").isVisible());
    // Signed in, the rows move up to y 146 and grow to 542 high, filling the space the sign-in
    // card took.
    EXPECT_EQ (find<juce::Component> ("rowsViewport").getBounds(), juce::Rectangle<int> (260, 146, 860, 542));
    EXPECT_FALSE (find<juce::Component> ("progressBar").isVisible());
}

// Status 500 keeps the typed secret, 401 (a rejection) clears it, and 200 with a session clears it
// too.
TEST_F (JobRunner, RejectedSessionOrSignInClearsTheSecretField)
{
    auto& secret = find<juce::TextEditor> ("secretEditor");
    const struct
    {
        int status;
        bool signedIn;
        bool cleared;
    } cases[] = { { 500, false, false }, { 401, false, true }, { 200, true, true } };

    for (const auto& c : cases)
    {
        // Refilled on each pass so every case starts from a non-empty field.
        secret.setText ("secreto");
        Result r;
        r.status = c.status;
        r.signedIn = c.signedIn;
        apply (r);
        EXPECT_EQ (secret.getText().isEmpty(), c.cleared) << c.status;
    }
}

TEST_F (JobRunner, EmptyEntryListKeepsTheCurrentEntries)
{
    const auto before = view->getEntries().size();
    ASSERT_GT (before, 1u);

    // A default Result has an empty entry list, which means "keep the current entries" rather than
    // "clear them".
    apply (Result());
    EXPECT_EQ (view->getEntries().size(), before);

    Result r;
    // A non-empty list replaces the entries, even when it holds a single entry.
    r.entries = { view->getEntries().front() };
    apply (r);
    ASSERT_EQ (view->getEntries().size(), 1u);
    // Whether that entry gets a card depends on belongsInLibrary, so the count is 1 or 0.
    EXPECT_EQ (cardIds().size(), kvl::belongsInLibrary (r.entries[0].product, false) ? 1 : 0);
}

// leaveFree moves the view out of the free section.
TEST_F (JobRunner, LeaveFreeReturnsToTheLibrary)
{
    click ("freeTab");
    const auto freeCards = cardIds();

    Result r;
    r.leaveFree = true;
    apply (r);

    EXPECT_NE (cardIds(), freeCards);
    // Returning to the free tab shows the same cards, so leaveFree changed only the section, not
    // the entries.
    click ("freeTab");
    EXPECT_EQ (cardIds(), freeCards);
}
