/*
 * Builds the product cards of My library and Free and demos and stacks them in the scrolling
 * content. rebuildRows drops the old cards and hands off to the PLUS or Club builder when one of
 * those sections is open. Otherwise it takes the entries in sectionEntryOrder, describes each
 * through describeCard with a RowContext made from the view's state, and wires the card's buttons
 * to the view's methods. The local Card only paints what its CardModel gave it and exposes its six
 * buttons so the view can attach their click handlers.
 */
#include "ui/MainComponent.h"

#include "ui/CardModel.h"
#include "ui/MainLayout.h"
#include "ui/Palette.h"
#include "ui/ProductBox.h"
#include "ui/ReleaseNotesBox.h"
#include "ui/TextLabel.h"

namespace kvl
{
namespace
{
    /** One product of My library or Free and demos. */
    class Card : public juce::Component
    {
    public:
        // The card copies the texts, colour and image it paints, so it shows the model as it was
        // when the rows were last rebuilt.
        explicit Card (const CardModel& model)
            : title (model.title),
              versionLine (model.versionLine),
              ownershipLine (model.ownershipLine),
              badge (model.badge),
              status (model.status),
              statusColour (model.statusColour),
              boxImage (productBox (model.boxImage))
        {
            // Pairs each button with its description in the model; the order must match ids below,
            // since ids[i++] names the i-th pair (demoButton, fourth, gets "demo").
            const std::pair<juce::TextButton*, const CardButton*> buttons[] = {
                { &primaryButton, &model.primary },
                { &installButton, &model.install },
                { &buyButton, &model.buy },
                { &demoButton, &model.demo },
                { &viewButton, &model.view },
                { &changesButton, &model.changes },
            };
            const char* ids[] = { "primary", "install", "buy", "demo", "view", "changes" };
            int i = 0;

            for (const auto& [button, shown] : buttons)
            {
                button->setComponentID (ids[i++]);
                button->setButtonText (shown->text);
                button->setEnabled (shown->enabled);
                button->setColour (juce::TextButton::buttonColourId, shown->colour);
                button->setColour (juce::TextButton::textColourOffId, shown->textColour);
                // A button the model hides is still added as a child, so its bounds and handler
                // exist and only setVisible decides whether it shows.
                addChildComponent (*button);
                button->setVisible (shown->visible);
            }

            installButton.setTooltip (model.installTooltip);
        }

        juce::TextButton primaryButton, installButton, buyButton, demoButton, viewButton, changesButton;

        // Buttons are placed from the right edge, so they keep their column as the card widens;
        // buy and demo share the column of primary and install and overlap them, and the model's
        // visibility decides which of them show.
        void resized() override
        {
            const int w = getWidth();
            primaryButton.setBounds (w - 188, 38, 156, 32);
            installButton.setBounds (w - 188, 77, 96, 27);
            viewButton.setBounds (w - 188, 110, 156, 22);
            changesButton.setBounds (w - 308, 110, 112, 22);
            buyButton.setBounds (w - 188, 30, 156, 34);
            demoButton.setBounds (w - 188, 73, 156, 34);
        }

        void paint (juce::Graphics& g) override
        {
            const int w = getWidth(), h = getHeight();
            // The body is inset 6 px above and below, so a 140 px card paints a 128 px panel with
            // a gap to its neighbours; std::max keeps the height at 0 on a card shorter than 12
            // px.
            const auto body = juce::Rectangle<int> (0, 6, w, std::max (0, h - 12)).toFloat();

            g.setColour (palette::panel);
            g.fillRoundedRectangle (body, 12.0f);
            g.setColour (palette::border);
            g.drawRoundedRectangle (body, 12.0f, 1.0f);

            g.setColour (juce::Colours::black.withAlpha (0.38f));
            g.fillRoundedRectangle (10.0f, 9.0f, 122.0f, 126.0f, 10.0f);

            if (boxImage.isValid())
            {
                g.setOpacity (1.0f);
                // onlyReduceInSize draws a small image centred at its own size instead of scaling
                // it up.
                g.drawImageWithin (boxImage, 9, 7, 120, 126, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
            }
            else
            {
                paintPlaceholder (g);
            }

            // The text column starts at x 145 and stops 353 px short of the right edge, clear of
            // the buttons; at width 800 it is 447 px wide.
            const int textWidth = w - 353;
            label (g, title, { 145, 24, textWidth, 30 }, 21.0f, palette::text, true);
            label (g, versionLine, { 145, 59, textWidth, 25 }, 13.0f, palette::muted, false);
            label (g, ownershipLine, { 145, 84, textWidth, 25 }, 12.0f, palette::muted, false);

            if (status.isNotEmpty())
                label (g, status, { 145, 108, textWidth, 20 }, 11.0f, statusColour, true);

            // The badge sits on a pill over the lower left of the box image, drawn after the image
            // so it stays on top.
            g.setColour (palette::field.withAlpha (0.94f));
            g.fillRoundedRectangle (15.0f, 108.0f, 58.0f, 18.0f, 5.0f);
            label (g, badge, { 20, 108, 52, 18 }, 10.0f, palette::accent, true);
        }

    private:
        void paintPlaceholder (juce::Graphics& g) const
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff13212a), 9.0f, 7.0f, juce::Colour (0xff080d12), 129.0f, 133.0f, false));
            g.fillRoundedRectangle (9.0f, 7.0f, 120.0f, 126.0f, 10.0f);

            g.setColour (palette::accent.withAlpha (0.85f));
            g.fillRoundedRectangle (23.0f, 25.0f, 37.0f, 3.0f, 1.5f);

            // Initials are "FX" when the title contains it in any case, else its first two
            // characters upper-cased: "Echo Room" gives "EC"; a one-letter title gives one letter.
            const auto initials = title.containsIgnoreCase ("FX") ? juce::String ("FX") : title.substring (0, 2).toUpperCase();
            label (g, initials, { 22, 50, 94, 43 }, 34.0f, palette::text, true);
            label (g, "TAVRIN", { 22, 95, 94, 18 }, 11.0f, palette::muted, true);
        }

        juce::String title, versionLine, ownershipLine, badge, status;
        juce::Colour statusColour;
        juce::Image boxImage;
    };
} // namespace

void MainComponent::rebuildRows()
{
    // Destroying the old cards also takes them out of rowsContent before the new ones are added.
    cards.clear();

    // PLUS is checked before Club; both builders fill the rows themselves and return here without
    // the library cards.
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

    // One context, built once, describes every card of the section.
    RowContext context;
    context.signedIn = signedIn;
    context.busy = busy;
    context.spanish = spanish;
    context.clubFresh = clubFresh();
    context.clubProducts = clubState["products"];
    context.flagshipOwned = flagshipOwned (entries);

    std::vector<int> heights;

    // Handlers capture the index into entries, not the entry, so install reads entries at the time
    // of the click.
    for (const int index : sectionEntryOrder (entries, freeOpen))
    {
        const auto model = describeCard (entries[(size_t) index], context);
        auto card = std::make_unique<Card> (model);
        card->setComponentID (entries[(size_t) index].product.slug);
        // The deferred install does nothing once the view has been destroyed.
        const SafePointer<MainComponent> view (this);

        // The install flow rebuilds the rows, which destroys the pressed
        // button, so it starts after the click has been handled.
        const auto startInstall = [view, index] (bool downloadOnly, bool fromClub)
        {
            juce::MessageManager::callAsync ([view, index, downloadOnly, fromClub]
                                             {
                    if (auto* v = view.getComponent())
                        v->install (index, downloadOnly, fromClub); });
        };

        // The install button always runs a full install (downloadOnly false), with the card's own
        // fromClub.
        card->installButton.onClick = [startInstall, fromClub = model.fromClub]
        { startInstall (false, fromClub); };

        // Only the downloadPackage and openDemo actions get a primary handler here; any other
        // action leaves the primary button without one.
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
        // Title and notes are copied into the handler, so the box shows the notes the card was
        // built with.
        card->changesButton.onClick = [title = model.notesTitle, notes = model.notes]
        { ReleaseNotesBox::show (title, notes); };

        rowsContent.addAndMakeVisible (*card);
        // Every card is 140 px tall, the height paint's 6 px insets assume.
        heights.push_back (140);
        cards.push_back (std::move (card));
    }

    // stackCards returns one rectangle per height, in order, plus the content size; the loop below
    // relies on that one-to-one order.
    const auto stack = stackCards (heights, rowsViewport.getWidth(), rowsViewport.getHeight());

    for (size_t i = 0; i < cards.size(); ++i)
        cards[i]->setBounds (stack.cards[i]);

    // The content takes the stack's size so the viewport can scroll over all the cards.
    rowsContent.setSize (stack.content.getWidth(), stack.content.getHeight());
}
} // namespace kvl
