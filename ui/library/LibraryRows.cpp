/*
 * Rebuilds the main view's card list and wires each card's buttons. Unless the plus or club
 * section is open, rebuildRows drops all cards, makes one 140-pixel card per entry in section
 * order and stacks them to the viewport's size. makeLibraryCard turns a card model into a
 * LibraryCard whose buttons start jobs, open pages or show release notes.
 */
#include "ui/MainComponent.h"

#include "ui/CardFocus.h"
#include "ui/MainLayout.h"
#include "ui/library/CardModel.h"
#include "ui/library/CardSpeech.h"
#include "ui/library/LibraryCard.h"
#include "ui/library/ReleaseNotesBox.h"

namespace kvl
{
void MainComponent::rebuildRows()
{
    // Constructed before the cards are cleared and before either early return, so it spans the
    // plus and club rebuilds too.
    const CardFocus::Rebuild keepingTheKeyboardsPlace (*cardFocus);
    cards.clear();

    if (plusOpen)
    {
        rebuildPlus();
        return;
    }

    if (clubOpen)
    {
        rebuildClub();
        return;
    }

    const auto context = rowContext();
    std::vector<int> heights;

    // Each index points into entries, so the order of cards follows sectionEntryOrder rather than
    // entries.
    for (const int index : sectionEntryOrder (entries, freeOpen))
    {
        auto card = makeLibraryCard (index, describeCard (entries[(size_t) index], context));
        rowsContent.addAndMakeVisible (*card);
        heights.push_back (140);
        cards.push_back (std::move (card));
    }

    // stack.cards[i] is read for cards[i], so this relies on one rectangle per height, in the same
    // order.
    const auto stack = stackCards (heights, rowsViewport.getWidth(), rowsViewport.getHeight());

    for (size_t i = 0; i < cards.size(); ++i)
        cards[i]->setBounds (stack.cards[i]);

    rowsContent.setSize (stack.content.getWidth(), stack.content.getHeight());
}

RowContext MainComponent::rowContext() const
{
    RowContext context;
    context.signedIn = signedIn;
    context.busy = busy;
    context.spanish = spanish;
    context.clubFresh = clubFresh();
    context.clubProducts = clubState["products"];
    context.flagshipOwned = flagshipOwned (entries);
    context.offline = isOffline();
    return context;
}

std::unique_ptr<juce::Component> MainComponent::makeLibraryCard (int index, const CardModel& model)
{
    auto card = std::make_unique<LibraryCard> (model);
    // The slug becomes the component ID, so a card can be found by its product.
    card->setComponentID (entries[(size_t) index].product.slug);
    speakLibraryCard (*card, entries[(size_t) index], spanish);
    const SafePointer<MainComponent> view (this);

    // The install flow rebuilds the rows, which destroys the pressed
    // button, so it starts after the click has been handled.
    const auto startInstall = [view, index] (bool downloadOnly, bool fromClub)
    {
        // Only the index is captured. install rechecks busy and the index range when the call
        // finally runs.
        juce::MessageManager::callAsync ([view, index, downloadOnly, fromClub]
                                         {
                if (auto* v = view.getComponent())
                    v->install (index, downloadOnly, fromClub); });
    };

    card->installButton.onClick = [startInstall, fromClub = model.fromClub]
    { startInstall (false, fromClub); };

    // Only these two primary actions get a handler; any other action leaves the primary button
    // without an onClick.
    if (model.primaryAction == PrimaryAction::downloadPackage)
        card->primaryButton.onClick = [startInstall, fromClub = model.primaryFromClub]
        { startInstall (true, fromClub); };
    else if (model.primaryAction == PrimaryAction::openDemo)
        card->primaryButton.onClick = [this, url = model.demoUrl]
        { openInBrowser (url); };

    card->buyButton.onClick = [this, url = model.storeUrl]
    { openInBrowser (url); };
    card->demoButton.onClick = [this, url = model.demoUrl]
    { openInBrowser (url); };
    card->viewButton.onClick = [this, url = model.productUrl]
    { openInBrowser (url); };
    card->changesButton.onClick = [title = model.notesTitle, notes = model.notes]
    { ReleaseNotesBox::show (title, notes); };
    connectManage (*card, index);

    return card;
}
} // namespace kvl
