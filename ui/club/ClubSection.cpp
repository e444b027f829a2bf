/*
 * Connects the view to the Club section. refreshClub fetches the Club document on the job worker.
 * rebuildClub turns the current state into a section model, then into card components added to the
 * rows in reading order: subscription, plans, heading, products or a no-plugins card, then PLUS.
 * It finishes with layOutCards. Buttons whose actions rebuild the cards run those actions on a
 * later turn of the message loop.
 */
#include "ui/MainComponent.h"
#include "ui/club/ClubCard.h"
#include "ui/club/ClubJob.h"
#include "ui/club/ClubPlans.h"
#include "ui/club/ClubSectionModel.h"

#include "service/ServiceAddress.h"
#include "ui/Accessibility.h"
#include "ui/Palette.h"
#include "ui/ProductBox.h"
#include "ui/library/ReleaseNotesBox.h"

namespace kvl
{
namespace
{
    // Caption, enabled state and visibility all come from the model, so a button the model hides
    // stays hidden.
    void showButton (juce::TextButton& button, const ClubButtonModel& model)
    {
        button.setButtonText (model.caption);
        button.setEnabled (model.enabled);
        button.setVisible (model.visible);
    }

    std::unique_ptr<ClubCard> makeCard (const ClubCardModel& m)
    {
        auto card = std::make_unique<ClubCard>();
        card->setComponentID (m.id);
        card->title = m.title;
        card->subtitle = m.subtitle;
        card->detail = m.detail;
        card->footnote = m.footnote;
        card->status = m.status;
        card->statusColour = m.statusColour;
        card->footnoteColour = m.footnoteColour;

        if (m.boxImage.isNotEmpty())
            card->boxImage = productBox (m.boxImage);

        // The second button is never set here, so it stays hidden as the card constructs it.
        showButton (card->primaryButton, m.primary);
        showButton (card->thirdButton, m.third);
        showButton (card->changesButton, m.changes);
        nameButtonsFor (*card, m.title);
        return card;
    }

    void markPrimary (juce::TextButton& button)
    {
        button.setColour (juce::TextButton::buttonColourId, palette::accent);
        button.setColour (juce::TextButton::textColourOffId, palette::bg);
    }
} // namespace

bool MainComponent::clubFresh() const
{
    const auto available = clubState["available"];
    // Fresh means signed in, loaded at least once (clubLoadedAt above 0), and the document's
    // available flag is a true boolean. A missing or non-boolean flag counts as not fresh.
    return signedIn && clubLoadedAt > 0 && available.isBool() && (bool) available;
}

UiLanguage MainComponent::clubLanguage() const
{
    return uiLanguageForId (languageId);
}

void MainComponent::refreshClub()
{
    // The language is captured when the job starts, so the worker composes its messages in that
    // language even if the choice changes meanwhile.
    run (clubText (clubLanguage(), "checking"), [language = clubLanguage()] (ApiClient& api)
         { return fetchClub (api, language); });
}

void MainComponent::rebuildClub()
{
    ClubContext context;
    context.state = clubState;
    context.fresh = clubFresh();
    context.signedIn = signedIn;
    context.busy = busy;
    context.spanish = spanish;
    context.language = clubLanguage();

    const auto section = describeClubSection (context, entries, catalog());
    // SafePointer makes deferred and click actions do nothing once the view has been deleted.
    const SafePointer<MainComponent> view (this);

    // Every action here rebuilds the cards, which destroys the pressed
    // button, so it runs after the click has been handled.
    const auto later = [view] (std::function<void (MainComponent&)> action)
    {
        juce::MessageManager::callAsync ([view, action]
                                         {
            if (auto* v = view.getComponent())
                action (*v); });
    };

    const auto add = [this] (std::unique_ptr<juce::Component> component, int height)
    {
        // Each row carries its height in the rowHeight property; cards keeps ownership of the
        // component while rowsContent only displays it.
        component->getProperties().set ("rowHeight", height);
        rowsContent.addAndMakeVisible (*component);
        cards.push_back (std::move (component));
    };

    auto subscription = makeCard (section.subscription);
    // Opening the account page does not rebuild the cards, so it runs directly from the click.
    subscription->thirdButton.onClick = [view]
    {
        if (auto* v = view.getComponent())
            v->openInBrowser (clubAccountPageUrl());
    };
    add (std::move (subscription), section.subscription.height);

    auto plans = std::make_unique<ClubPlans>();
    plans->setComponentID ("clubPlans");
    plans->clubTitle = section.plans.clubTitle;
    plans->plusTitle = section.plans.plusTitle;
    plans->clubPrice = section.plans.clubPrice;
    plans->plusPrice = section.plans.plusPrice;
    plans->sharedLine = section.plans.sharedLine;
    plans->plusExtra = section.plans.plusExtra;
    plans->note = section.plans.note;
    add (std::move (plans), clubPlansHeight);

    add (makeCard (section.heading), section.heading.height);

    for (const auto& product : section.products)
    {
        auto card = makeCard (product);
        markPrimary (card->primaryButton);
        // The entry index is copied into the lambda, so it stays valid after the section model is
        // gone.
        card->primaryButton.onClick = [later, index = product.entryIndex]
        { later ([index] (MainComponent& v)
                 { v.install (index, false, true); }); };
        // The title and notes are copied, so the box shows what the card showed when it was built.
        card->changesButton.onClick = [title = product.notesTitle, notes = product.notes]
        { ReleaseNotesBox::show (title, notes); };
        add (std::move (card), product.height);
    }

    if (section.products.empty())
        add (makeCard (section.noPlugins), section.noPlugins.height);

    auto plus = makeCard (section.plus);
    markPrimary (plus->primaryButton);
    plus->primaryButton.onClick = [later]
    { later ([] (MainComponent& v)
             { v.openPlusSection(); }); };
    add (std::move (plus), section.plus.height);

    layOutCards();
}
} // namespace kvl
