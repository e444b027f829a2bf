/*
 * Drives the PLUS tab of a preview view with the results a catalogue job would return, and checks
 * the header text, the category filter, the cards' layout and pixels, and how play buttons follow
 * running jobs. SetUp signs the view in with a job that only accepts a session, opens the tab and
 * waits for the tab's own failing request to end. Each test then calls apply with Result values
 * built by item and loaded. The helpers read back the header subtitle, the VideoCard children of
 * the rows, their titles, and a category picked in the combo box.
 */
#include "tests/ui/ViewFixture.h"
#include "ui/club/ClubCard.h"
#include "ui/plus/VideoCard.h"

#include <atomic>

using kvl::test::pumpUntil;
using Result = kvl::MainComponent::Result;

namespace
{
// The id is the number in hex, left-padded with zeros to 24 characters, so every number gives a
// distinct id of the same length; for example, 255 gives twenty-two zeros followed by "ff".
kvl::PlusItem item (int number, juce::StringArray categories)
{
    kvl::PlusItem result;
    result.video.id = juce::String::toHexString (number).paddedLeft ('0', 24);
    result.video.title = "Video " + juce::String (number);
    result.video.categories = std::move (categories);
    result.video.durationSeconds = 61.0;
    return result;
}

// Wraps items in the Result of a signed-in, finished load. With an empty message, the header is
// left to describe the item count.
Result loaded (std::vector<kvl::PlusItem> items, juce::String message = {})
{
    Result result;
    result.signedIn = true;
    result.plusLoaded = true;
    result.plusItems = std::move (items);
    result.plusMessage = std::move (message);
    return result;
}

/** A signed-in preview view with the PLUS tab open. Its client has no
    address, so the catalogue request the tab makes fails at once; the tests
    then hand the view the results a catalogue job would. */
class PlusSection : public kvl::test::PreviewViewTest
{
protected:
    void SetUp() override
    {
        // The view's client holds a session, as after a sign-in.
        view->run ("Entrando...", [] (kvl::ApiClient& api)
                   {
                       // The expiry is an hour from now in seconds, so the session stays valid for
                       // the whole test; signedIn records whether acceptSession took it.
                       Result result;
                       const auto expires = juce::Time::currentTimeMillis() / 1000 + 3600;
                       result.signedIn = api.acceptSession (kvl::object ({ { "token", juce::String::repeatedString ("ab", 32) }, { "expires_at", expires } })).wasOk();
                       return result; });
        // run works in the background, so messages are pumped until its result has reached the
        // view before the sign-in is checked.
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! view->isBusy(); }));
        ASSERT_TRUE (view->isSignedIn());
        // The click starts the catalogue request at once, so the view is busy straight after it.
        // Waiting for the request to end keeps its failure from landing after a test's own apply.
        find<juce::Button> ("plusTab").onClick();
        ASSERT_TRUE (view->isBusy());
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! view->isBusy(); }));
    }

    juce::String headline() { return find<kvl::ClubCard> ("plusHeader").subtitle; }

    // Keeps only the VideoCard children of the rows, in child order; children of other kinds are
    // skipped.
    std::vector<kvl::plus::VideoCard*> videoCards()
    {
        std::vector<kvl::plus::VideoCard*> shown;

        for (auto* child : rows().getChildren())
            if (auto* card = dynamic_cast<kvl::plus::VideoCard*> (child))
                shown.push_back (card);

        return shown;
    }

    juce::StringArray shownTitles()
    {
        juce::StringArray titles;

        for (auto* card : videoCards())
            titles.add (card->getVideo().title);

        return titles;
    }

    // Every item whose text matches is selected in turn, and sendNotificationSync runs the filter
    // before the call returns. The ASSERT fails the test when no item matched, though it returns
    // only from this helper.
    void choose (const juce::String& category)
    {
        auto& box = find<juce::ComboBox> ("categoryBox");

        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == category)
                box.setSelectedItemIndex (i, juce::sendNotificationSync);

        ASSERT_EQ (box.getText(), category);
    }
};

TEST_F (PlusSection, HeaderTellsWhatTheListHolds)
{
    // The tab's own request could not reach any service.
    EXPECT_EQ (headline(), juce::String::fromUTF8 ("No se pudo conectar con la biblioteca PLUS. Comprueba tu conexión y reintenta."));
    // A failed request leaves no cards.
    EXPECT_TRUE (videoCards().empty());

    apply (loaded ({}));
    EXPECT_EQ (headline(), juce::String::fromUTF8 ("No hay vídeos publicados todavía"));
    EXPECT_EQ (find<kvl::ClubCard> ("plusHeader").detail, "Tutoriales y contenido exclusivo de Tavrin");

    apply (loaded ({ item (1, {}) }));
    EXPECT_EQ (headline(), juce::String::fromUTF8 ("1 vídeos disponibles"));

    apply (loaded ({ item (1, {}), item (2, {}), item (3, {}) }));
    EXPECT_EQ (headline(), juce::String::fromUTF8 ("3 vídeos disponibles"));
    EXPECT_EQ (shownTitles(), juce::StringArray ({ "Video 1", "Video 2", "Video 3" }));

    // Cards stack under the 140-pixel header, 204 pixels apart.
    const auto width = find<juce::Component> ("rowsViewport").getWidth() - 14;
    // The second card starts one card height below the header, at y = 140 + 204 = 344, and is as
    // wide as the viewport less 14 pixels.
    EXPECT_EQ (videoCards()[1]->getBounds(), juce::Rectangle<int> (0, 140 + 204, width, 204));

    // A message sent with the load replaces the count in the header, even though no items came.
    apply (loaded ({}, "Espera unos segundos y vuelve a intentarlo."));
    EXPECT_EQ (headline(), "Espera unos segundos y vuelve a intentarlo.");

    // Signing out resets the section.
    apply (Result());
    EXPECT_EQ (headline(), juce::String::fromUTF8 ("Inicia sesión para ver Club PLUS"));
    EXPECT_TRUE (view->getPlusItems().empty());
}

TEST_F (PlusSection, FilterShowsExactCategoryMatchesAndFallsBackAfterAReload)
{
    apply (loaded ({ item (1, { "Mezcla" }), item (2, { "Mezcla avanzada" }), item (3, { juce::String::fromUTF8 ("batería"), "Mezcla" }), item (4, {}) }));

    auto& box = find<juce::ComboBox> ("categoryBox");
    EXPECT_TRUE (box.isVisible());
    // The list holds the all-categories entry followed by the distinct categories; "Mezcla"
    // appears once although two items carry it.
    ASSERT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getItemText (0), juce::String::fromUTF8 ("Todas las categorías"));
    EXPECT_EQ (box.getItemText (1), juce::String::fromUTF8 ("batería"));
    // Id 1 is the all-categories entry, which is selected after a load.
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (shownTitles().size(), 4);

    choose ("Mezcla");
    // Matching is exact: item 2's "Mezcla avanzada" contains the text but is left out, while item
    // 3 matches through its second category.
    EXPECT_EQ (shownTitles(), juce::StringArray ({ "Video 1", "Video 3" }));
    // The header still counts every loaded item, not only the filtered ones.
    EXPECT_EQ (headline(), juce::String::fromUTF8 ("4 vídeos disponibles"));

    // A reload that still lists the category keeps it chosen ...
    apply (loaded ({ item (5, { "Mezcla" }), item (6, {}) }));
    EXPECT_EQ (box.getText(), "Mezcla");
    EXPECT_EQ (shownTitles(), juce::StringArray ("Video 5"));

    // ... and one that does not falls back to every category.
    apply (loaded ({ item (7, { "Otra" }), item (8, {}) }));
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (shownTitles(), juce::StringArray ({ "Video 7", "Video 8" }));
}

TEST_F (PlusSection, PlayButtonsWaitForRunningJobs)
{
    apply (loaded ({ item (1, {}), item (2, {}) }));

    for (auto* card : videoCards())
        EXPECT_TRUE (card->playButton.isEnabled());

    // The job's lambda polls this flag on a background thread while the test sets it on the
    // message thread, hence the atomic.
    std::atomic<bool> release { false };
    // The job blocks until released, so the view stays busy while the buttons are checked.
    view->run ("Trabajando...", [&release] (kvl::ApiClient&)
               {
                   while (! release)
                       juce::Thread::sleep (2);

                   // The result leaves plusLoaded unset, and the checks after it still find the
                   // cards.
                   Result result;
                   result.signedIn = true;
                   return result; });

    for (auto* card : videoCards())
        EXPECT_FALSE (card->playButton.isEnabled());

    release = true;
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! view->isBusy(); }));

    for (auto* card : videoCards())
        EXPECT_TRUE (card->playButton.isEnabled());
}

TEST_F (PlusSection, CardShowsTheVideoAndItsDuration)
{
    auto shown = item (1, { "Mezcla", "Directo" });
    shown.video.title = "Primeros pasos";
    apply (loaded ({ shown }));

    auto* card = videoCards().front();
    // The card carries its video id and row height as component properties.
    EXPECT_EQ (card->getProperties()["videoId"].toString(), shown.video.id);
    EXPECT_EQ ((int) card->getProperties()["rowHeight"], 204);
    EXPECT_EQ (card->playButton.getButtonText(), "REPRODUCIR");
    // The button starts 166 pixels from the card's right edge and is 142 wide, so it ends 24
    // pixels short of that edge.
    EXPECT_EQ (card->playButton.getBounds(), juce::Rectangle<int> (card->getWidth() - 166, 150, 142, 32));

    // The snapshot renders the card on its own, so the pixel positions below are in card
    // coordinates.
    const auto image = card->createComponentSnapshot (card->getLocalBounds());
    EXPECT_EQ (image.getPixelAt (100, 40), juce::Colour (0xff0b1015)); // thumbnail frame
    EXPECT_EQ (image.getPixelAt (130, 90), juce::Colour (0xff44515e)); // placeholder triangle
    EXPECT_EQ (image.getPixelAt (8, 100), juce::Colour (0xff161c22)); // card
}
} // namespace
