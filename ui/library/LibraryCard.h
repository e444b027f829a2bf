#pragma once

#include "ui/library/CardModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl
{
/** One product of My library or Free and demos, drawn from its card model.
    The view wires the buttons' actions; the texts and the buttons' captions,
    visibility and state stay as the model gave them. */
class LibraryCard : public juce::Component
{
public:
    explicit LibraryCard (const CardModel& model);

    /** What the card shows. */
    const CardModel& shown() const { return model; }

    /** Whether the product's box picture was found (else the placeholder). */
    bool hasBoxImage() const { return boxImage.isValid(); }

    juce::TextButton primaryButton, installButton, buyButton, demoButton, viewButton, changesButton;

    /** Opens the manage menu (model.manage) of an installed product, whose
        choice goes to onManage. */
    juce::TextButton manageButton;
    std::function<void (ManageAction)> onManage;

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void paintPlaceholder (juce::Graphics& g) const;
    void showManageMenu();
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const CardModel model;
    juce::Image boxImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryCard)
};
} // namespace kvl
