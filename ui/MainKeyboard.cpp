#include "ui/MainComponent.h"

#include "ui/CardFocus.h"
#include "ui/FocusMark.h"
#include "ui/KeyShortcuts.h"
#include "ui/ReadingOrder.h"

namespace kvl
{
void MainComponent::connectKeyboard()
{
    // The view holds the keyboard when no control does (a new window, a
    // click on its background), so that Tab always has a place to start.
    setWantsKeyboardFocus (true);

    for (auto* resting : std::initializer_list<juce::Component*> { this, &rowsViewport, settingsPanel.get() })
        FocusMark::setUnmarked (*resting);

    focusMark = std::make_unique<FocusMark> (*this);
    cardFocus = std::make_unique<CardFocus> (rowsViewport, rowsContent);

    // The text fields would take Ctrl+, as a comma: the window's shortcuts
    // come first there.
    editorKeys = std::make_unique<KeyHook> ([this] (const juce::KeyPress& key)
                                            {
        const auto what = mainKeyFor (key);
        return (what == MainKey::refresh || what == MainKey::settings) && handleKey (key); });
    editorKeys->attachTo (identifierEditor);
    editorKeys->attachTo (secretEditor);
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    return handleKey (key);
}

bool MainComponent::handleKey (const juce::KeyPress& key)
{
    switch (mainKeyFor (key))
    {
        case MainKey::refresh:
            // As the refresh button: not while a job runs, nor under the overlay.
            if (! settingsOpen && refreshButton.isEnabled())
                refresh();

            return true;

        case MainKey::settings:
            if (settingsOpen)
                closeSettings();
            else
                openSettings();

            return true;

        case MainKey::close:
            if (! settingsOpen)
                return false;

            closeSettings();
            return true;

        case MainKey::press:
            return pressFocusedButton();

        case MainKey::none:
            break;
    }

    return false;
}

std::unique_ptr<juce::ComponentTraverser> MainComponent::createKeyboardFocusTraverser()
{
    if (settingsOpen)
        return std::make_unique<OverlayFocusTraverser> (*settingsPanel, *gearButton);

    // The sidebar's column, the header from left to right, the section's
    // filter, the sign-in form, then the cards from top to bottom.
    return std::make_unique<ReadingOrder> ([this]
                                           {
        using R = ReadingOrder;
        return std::vector<R::Part> {
            R::control (libraryTab), R::control (freeTab), R::control (clubTab), R::control (plusTab),
            R::control (downloadsButton), R::control (logoutButton),
            R::control (refreshButton), R::control (languageBox), R::control (websiteButton), R::control (*gearButton),
            R::control (categoryBox),
            R::control (identifierEditor), R::control (secretEditor), R::control (submitButton), R::control (modeButton),
            R::placeHolder (rowsViewport), R::group (rowsContent),
        }; });
}
} // namespace kvl
