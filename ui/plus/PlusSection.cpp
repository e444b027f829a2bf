/*
 * MainComponent's side of the PLUS section: opening it, loading the catalogue on a worker,
 * applying results, filtering by category, building the cards and starting playback. Catalogue
 * loads and playback preparation are jobs given to run, and each builds a Result whose fields
 * applyPlusResult reads. A new catalogue or a sign-out bumps plusGeneration so thumbnails still in
 * flight are dropped. rebuildPlus adds a header card and one VideoCard per item passing the
 * filter, then stacks them in the rows viewport.
 */
#include "ui/MainComponent.h"

#include "platform/Bilingual.h"
#include "platform/VideoPlayer.h"
#include "plus/MediaSource.h"
#include "plus/PlusText.h"
#include "ui/MainLayout.h"
#include "ui/club/ClubCard.h"
#include "ui/plus/PlayerWindow.h"
#include "ui/plus/VideoCard.h"

#include <atomic>

namespace kvl
{
namespace
{
    // Categories take combo box ids from 2 upward in sorted order, so an id above 1 means a real
    // category is chosen.
    constexpr int allCategoriesId = 1;
    constexpr int headerHeight = 140;

    /** The catalogue request of the section (worker thread). */
    MainComponent::Result loadPlusCatalogue (ApiClient& client, bool spanish)
    {
        // plusLoaded marks this as a catalogue answer, so applyPlusResult replaces the list even
        // when the request failed, leaving it empty with the message.
        MainComponent::Result result;
        const auto response = client.request ("GET", "/club/plus/videos", juce::var(), ApiClient::SessionPolicy::ManageStored);
        result.status = response.status;
        // Read after the request, so it reflects any session change the request made.
        result.signedIn = client.hasSession();
        result.plusLoaded = true;

        // A status outside 200 to 299 or a transport error gives a friendly message and no items.
        if (response.status < 200 || response.status > 299 || response.error.isNotEmpty())
        {
            result.plusMessage = plus::friendlyError (response, spanish);
        }
        else if (std::vector<plus::Video> videos; plus::parseCatalog (response.json, videos).failed())
        {
            result.plusMessage = platform::bilingual (spanish, "La biblioteca no ha devuelto un catálogo válido.", "The library returned an invalid catalogue.");
        }
        else
        {
            // videos is the vector declared in the else-if test, still in scope here; each video
            // moves in with a null thumbnail.
            for (auto& video : videos)
                result.plusItems.push_back ({ std::move (video), {} });
        }

        // The status-line message repeats the section message on failure, or else reports success.
        result.message = result.plusMessage.isNotEmpty() ? result.plusMessage
                                                         : platform::bilingual (spanish, "Biblioteca PLUS actualizada.", "PLUS library updated.");
        return result;
    }
} // namespace

void MainComponent::openPlusSection()
{
    showSection (true, false, false);
    refreshPlus();

    // A video is played from here: its engine starts while the user looks
    // for one, not after the press. Once per run: later openings find it
    // ready, and their thumbnails do not wait behind another warm-up.
    static std::atomic<bool> engineWarmedUp { false };

    // exchange sets the flag and returns its old value, so only the first opening queues the
    // warm-up, even if two openings race; previews never queue it.
    if (! preview && ! engineWarmedUp.exchange (true))
        thumbnailPool.addJob ([]
                              { platform::VideoPlayer::prepareEngine(); });
}

void MainComponent::refreshPlus()
{
    // Signed out, no request is made: the list is emptied and the prompt set as the message, which
    // the headline then shows.
    if (! signedIn)
    {
        plusItems.clear();
        plusMessage = t ("Inicia sesión para acceder a tu biblioteca PLUS.", "Sign in to access your PLUS library.");
        plusLoaded = true;
        rebuildRows();
        resized();
        return;
    }

    // The language is captured by value when the job is queued, so a later language change does
    // not reach the job.
    run (t ("Cargando biblioteca PLUS...", "Loading PLUS library..."), [inSpanish = spanish] (ApiClient& api)
         { return loadPlusCatalogue (api, inSpanish); });
}

void MainComponent::applyPlusResult (Result& result)
{
    // A result without a session closes the player and forgets every item and thumbnail record;
    // bumping the generation makes thumbnails still in flight be ignored.
    if (! result.signedIn)
    {
        playerWindow.reset();
        plusItems.clear();
        plusMessage.clear();
        requestedThumbnails.clear();
        loadedThumbnails.clear();
        plusLoaded = false;
        ++plusGeneration;
    }

    // Both blocks can run for one result: a signed-out catalogue answer first clears everything,
    // then installs its empty list and message.
    if (result.plusLoaded)
    {
        plusItems = std::move (result.plusItems);
        plusMessage = result.plusMessage;
        plusLoaded = true;
        // Thumbnail records are reset because the new items start with null images and are all
        // fetched again.
        requestedThumbnails.clear();
        loadedThumbnails.clear();
        ++plusGeneration;
        rebuildCategoryFilter();
    }

    // The old window is destroyed before the new one is built, so at most one player exists.
    if (result.playerSource != nullptr)
    {
        playerWindow.reset();
        playerWindow = std::make_unique<plus::PlayerWindow> (result.playerTitle, std::move (result.playerSource), spanish, getTopLevelComponent());
    }
}

void MainComponent::rebuildCategoryFilter()
{
    // The selection is kept by text because ids shift when the category set changes; a category
    // that vanished falls back to all categories.
    const auto selected = categoryBox.getText();
    categoryBox.clear (juce::dontSendNotification);
    categoryBox.addItem (t ("Todas las categorías", "All categories"), allCategoriesId);
    categoryBox.addItemList (plusCategories (plusItems), allCategoriesId + 1);

    auto id = allCategoriesId;

    for (int i = 0; i < categoryBox.getNumItems(); ++i)
        if (categoryBox.getItemText (i) == selected)
            id = categoryBox.getItemId (i);

    // No notification, so rebuilding the list does not call categoryChanged.
    categoryBox.setSelectedId (id, juce::dontSendNotification);
}

void MainComponent::categoryChanged()
{
    // Ignored while the section is closed; rebuildPlus reads the box again when the rows are next
    // built.
    if (! plusOpen)
        return;

    rebuildRows();
    resized();
    repaint();
    // Thumbnails are requested after the layout, because the scan compares card bounds with the
    // visible area.
    loadPlusThumbnails();
}

void MainComponent::rebuildPlus()
{
    auto header = std::make_unique<ClubCard>();
    header->title = t ("Tu biblioteca de vídeos", "Your video library");
    // The headline counts every item, not only those passing the filter.
    header->subtitle = plusHeadline (signedIn, plusLoaded, plusMessage, plusItems.size(), spanish);
    header->detail = t ("Tutoriales y contenido exclusivo de Tavrin", "Tavrin tutorials and exclusive content");
    header->getProperties().set ("rowHeight", headerHeight);
    header->setComponentID ("plusHeader");
    rowsContent.addAndMakeVisible (*header);
    cards.push_back (std::move (header));

    // An empty filter passes every item.
    const auto filter = categoryBox.getSelectedId() > allCategoriesId ? categoryBox.getText() : juce::String();
    // SafePointer lets the deferred play call notice that the view was deleted before it ran.
    const SafePointer<MainComponent> view (this);
    std::vector<int> heights { headerHeight };

    for (const auto& item : plusItems)
    {
        if (! inPlusCategory (item, filter))
            continue;

        // Playing starts a job, which rebuilds the cards and so destroys the
        // pressed button: it starts after the click has been handled.
        auto card = std::make_unique<plus::VideoCard> (item.video, item.thumbnail, spanish, [view, video = item.video]
                                                       { juce::MessageManager::callAsync ([view, video]
                                                                                          {
                                                                                              if (auto* v = view.getComponent())
                                                                                                  v->playPlus (video); }); });
        // Play is disabled while signed out or while another job runs.
        card->playButton.setEnabled (signedIn && ! busy);
        rowsContent.addAndMakeVisible (*card);
        // heights lists the header and then each added card in the order they are pushed to cards,
        // so stack.cards[i] belongs to cards[i].
        heights.push_back (plus::VideoCard::height);
        cards.push_back (std::move (card));
    }

    const auto stack = stackCards (heights, rowsViewport.getWidth(), rowsViewport.getHeight());

    for (size_t i = 0; i < cards.size(); ++i)
        cards[i]->setBounds (stack.cards[i]);

    rowsContent.setSize (stack.content.getWidth(), stack.content.getHeight());
}

void MainComponent::playPlus (const plus::Video& video)
{
    // The job captures copies of the video and the base URL taken now, so it does not depend on
    // the card once queued.
    run (t ("Preparando reproducción protegida...", "Preparing protected playback..."), [video, baseUrl = client->getBaseUrl(), inSpanish = spanish] (ApiClient& api)
         {
             Result result;
             // Recorded so that applyPlusResult clears the section if the session has gone.
             result.signedIn = api.hasSession();
             auto source = std::make_shared<plus::MediaSource> (baseUrl, video.id, inSpanish);

             // On failure only the message is set; playerSource stays null and no window opens.
             if (const auto prepared = source->prepare(); prepared.failed())
             {
                 result.message = prepared.getErrorMessage();
                 return result;
             }

             result.playerSource = std::move (source);
             result.playerTitle = video.title;
             result.message = platform::bilingual (inSpanish, "Reproductor PLUS abierto.", "PLUS player opened.");
             return result; });
}
} // namespace kvl
