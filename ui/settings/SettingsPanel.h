#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvl
{
/** The round gear at the top right of the main view that opens and closes
    the settings overlay. */
class GearButton : public juce::Button
{
public:
    GearButton();

    std::function<void()> onEscape;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    bool keyPressed (const juce::KeyPress& key) override;
};

/** A text button of the settings overlay; Escape on it closes the overlay. */
class SettingsButton : public juce::TextButton
{
public:
    std::function<void()> onEscape;

    bool keyPressed (const juce::KeyPress& key) override;
};

/** The settings overlay: a dimmed cover over the whole main view with a
    centred card that shows the program's name, version and system, the
    interface scale, the update notice, the update buttons and the
    diagnostics export. */
class SettingsPanel : public juce::Component
{
public:
    SettingsPanel();

    std::function<void()> onClose;
    std::function<void()> onCheck;
    std::function<void()> onDownload;
    std::function<void()> onDiagnostics;
    std::function<void (int percent)> onScale;

    juce::ComboBox scaleBox;
    SettingsButton checkButton;
    SettingsButton closeButton;
    SettingsButton downloadButton;
    SettingsButton diagnosticsButton;
    double updateProgress = 0.0;
    juce::ProgressBar updateProgressBar { updateProgress };

    juce::String appName, appVersion, systemName, noticeText;
    bool spanish = true;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void close();
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

/** Keyboard focus while the overlay is open: Tab and Shift+Tab cycle
    through the overlay's buttons and the gear and never reach the controls
    under the cover, where Escape would not close the overlay and Return
    would press a button nobody sees. */
class OverlayFocusTraverser : public juce::ComponentTraverser
{
public:
    OverlayFocusTraverser (SettingsPanel& panel, GearButton& gear);

    juce::Component* getDefaultComponent (juce::Component* parent) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;

private:
    juce::Component* step (juce::Component* current, bool forwards);

    SettingsPanel& panel;
    GearButton& gear;
};

/** The gear outline (8 teeth, centre hole, even-odd fill) centred on c. */
juce::Path gearShape (juce::Point<float> c);
} // namespace kvl
