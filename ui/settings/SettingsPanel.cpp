/*
 * Draws the settings overlay and wires its controls, and keeps keyboard focus inside it while it
 * is open. The constructor styles and labels the buttons, fills the scale list and routes every
 * way of leaving through close(), which only calls onClose. resized, paint and mouseDown each
 * recompute settingsLayout from the current size, so the child bounds, the painted card and the
 * click tests always agree. OverlayFocusTraverser builds one cycle from the panel's focusable
 * children plus the gear, and Tab and Shift+Tab wrap around it.
 */
#include "ui/settings/SettingsPanel.h"

#include "platform/Bilingual.h"
#include "ui/Accessibility.h"
#include "ui/Palette.h"
#include "ui/TextLabel.h"
#include "ui/settings/ScaleChoice.h"
#include "ui/settings/SettingsLayout.h"

namespace kvl
{
juce::Path gearShape (juce::Point<float> c)
{
    // With 8 teeth the step is 45 degrees; the tip spans 15, each flank 7.5 and the root the
    // remaining 15 (from centre+15 to centre+30, before the next tip starts at centre+37.5).
    constexpr int teeth = 8;
    constexpr float tipRadius = 8.2f, rootRadius = 5.6f;
    constexpr float step = juce::MathConstants<float>::twoPi / teeth;
    constexpr float halfTip = juce::MathConstants<float>::pi / 24.0f; // a tip about 15 degrees wide
    constexpr float flank = juce::MathConstants<float>::pi / 24.0f;

    // Angles run clockwise from the top.
    const auto at = [c] (float angle, float radius)
    {
        // Angle 0 gives (c.x, c.y - radius), the top point; because screen y grows downwards,
        // growing angles move clockwise.
        return juce::Point<float> (c.x + radius * std::sin (angle), c.y - radius * std::cos (angle));
    };

    juce::Path gear;

    for (int i = 0; i < teeth; ++i)
    {
        const float centre = (float) i * step;
        const auto tipStart = at (centre - halfTip, tipRadius);

        // The first tip starts the subpath; later tips join the previous root segment, so the
        // outline is one continuous closed path.
        if (i == 0)
            gear.startNewSubPath (tipStart);
        else
            gear.lineTo (tipStart);

        gear.lineTo (at (centre + halfTip, tipRadius));
        gear.lineTo (at (centre + halfTip + flank, rootRadius));
        gear.lineTo (at (centre + step - halfTip - flank, rootRadius));
    }

    gear.closeSubPath();
    // The hole is 4.3 px across; even-odd filling makes it a hole whichever way the ellipse winds.
    gear.addEllipse (c.x - 2.15f, c.y - 2.15f, 4.3f, 4.3f);
    gear.setUsingNonZeroWinding (false);
    return gear;
}

GearButton::GearButton() : juce::Button ("settings")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Needed for the gear to join the overlay's focus cycle, which only adds it while
    // getWantsKeyboardFocus() is true.
    setWantsKeyboardFocus (true);
}

void GearButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto c = getLocalBounds().toFloat().getCentre();

    // The filled circle is 26 px across, centred in the button whatever its size.
    g.setColour (highlighted || down ? palette::accent.withAlpha (0.18f) : palette::field);
    g.fillEllipse (c.x - 13.0f, c.y - 13.0f, 26.0f, 26.0f);

    g.setColour (down ? palette::accent : (highlighted ? palette::text : palette::muted));
    g.fillPath (gearShape (c));
}

bool GearButton::keyPressed (const juce::KeyPress& key)
{
    // Other keys keep the Button behaviour, so Return or space still press the gear.
    if (key != juce::KeyPress::escapeKey)
        return juce::Button::keyPressed (key);

    if (onEscape)
        onEscape();

    // Escape is consumed even when onEscape is empty, so it never reaches the parent.
    return true;
}

bool SettingsButton::keyPressed (const juce::KeyPress& key)
{
    // Escape is handled here because a focused TextButton would otherwise keep the key, and the
    // panel's own keyPressed would never see it.
    if (key != juce::KeyPress::escapeKey)
        return juce::TextButton::keyPressed (key);

    if (onEscape)
        onEscape();

    return true;
}

SettingsPanel::SettingsPanel()
{
    checkButton.setColour (juce::TextButton::buttonColourId, palette::accent);
    checkButton.setColour (juce::TextButton::textColourOffId, palette::bg);
    closeButton.setColour (juce::TextButton::buttonColourId, palette::field);
    closeButton.setColour (juce::TextButton::textColourOffId, palette::text);
    downloadButton.setColour (juce::TextButton::buttonColourId, palette::accent);
    downloadButton.setColour (juce::TextButton::textColourOffId, palette::bg);
    diagnosticsButton.setColour (juce::TextButton::buttonColourId, palette::field);
    diagnosticsButton.setColour (juce::TextButton::textColourOffId, palette::text);

    checkButton.setButtonText (platform::bilingual (spanish, "Buscar actualizaciones", "Check for updates"));
    closeButton.setButtonText (platform::bilingual (spanish, "Cerrar", "Close"));
    downloadButton.setButtonText (platform::bilingual (spanish, "DESCARGAR E INSTALAR", "DOWNLOAD AND INSTALL"));
    diagnosticsButton.setButtonText (platform::bilingual (spanish, "Exportar diagnóstico…", "Export diagnostics…"));

    checkButton.setComponentID ("checkButton");
    closeButton.setComponentID ("closeButton");
    downloadButton.setComponentID ("downloadButton");
    diagnosticsButton.setComponentID ("diagnosticsButton");
    updateProgressBar.setComponentID ("updateProgressBar");
    scaleBox.setComponentID ("scaleBox");

    // Each item's ID is its percentage, so the selected ID can be passed on directly as the scale.
    for (const int percent : scaleSteps)
        scaleBox.addItem (juce::String (percent) + " %", percent);

    scaleBox.onChange = [this]
    {
        // ID 0 means no item is selected (an empty box), which is not a scale and is not reported.
        if (onScale && scaleBox.getSelectedId() != 0)
            onScale (scaleBox.getSelectedId());
    };
    updateProgressBar.setColour (juce::ProgressBar::backgroundColourId, palette::field);
    updateProgressBar.setColour (juce::ProgressBar::foregroundColourId, palette::accent);

    // Escape on any of the four buttons closes the overlay as Escape on the panel does.
    for (auto* b : { &checkButton, &closeButton, &downloadButton, &diagnosticsButton })
        b->onEscape = [this]
        { close(); };

    checkButton.onClick = [this]
    { if (onCheck) onCheck(); };
    closeButton.onClick = [this]
    { close(); };
    downloadButton.onClick = [this]
    { if (onDownload) onDownload(); };
    diagnosticsButton.onClick = [this]
    { if (onDiagnostics) onDiagnostics(); };

    addAndMakeVisible (scaleBox);
    addAndMakeVisible (checkButton);
    addAndMakeVisible (closeButton);
    addAndMakeVisible (diagnosticsButton);
    // The download button and the progress bar start hidden and are only added as children here;
    // something else has to make them visible.
    addChildComponent (downloadButton);
    addChildComponent (updateProgressBar);

    // Lets the panel itself hold focus and receive Escape when no button has it.
    setWantsKeyboardFocus (true);
}

void SettingsPanel::close()
{
    if (onClose)
        onClose();
}

void SettingsPanel::resized()
{
    const auto l = settingsLayout (getWidth(), getHeight());
    scaleBox.setBounds (l.scaleBox);
    closeButton.setBounds (l.closeButton);
    checkButton.setBounds (l.checkButton);
    downloadButton.setBounds (l.downloadButton);
    diagnosticsButton.setBounds (l.diagnosticsButton);
    updateProgressBar.setBounds (l.updateProgressBar);
}

void SettingsPanel::paint (juce::Graphics& g)
{
    const auto l = settingsLayout (getWidth(), getHeight());

    // A 64 % black cover over the whole component dims the view underneath; the card then sits on
    // top with a 14 px corner radius.
    g.fillAll (juce::Colours::black.withAlpha (0.64f));

    g.setColour (palette::panel);
    g.fillRoundedRectangle (l.card.toFloat(), 14.0f);
    g.setColour (palette::border);
    g.drawRoundedRectangle (l.outline, 14.0f, 1.0f);

    g.setColour (palette::accent);
    g.fillRoundedRectangle (l.accentBar.toFloat(), 1.5f);

    label (g, platform::bilingual (spanish, "Ajustes", "Settings"), l.title, 28.0f, palette::text, true);

    // The content rows are taken from the top of l.content in order: name 30 px, a 10 px gap,
    // three 36 px rows, an 8 px gap, then the notice.
    auto area = l.content;
    label (g, appName, area.removeFromTop (30), 18.0f, palette::accent, true);
    area.removeFromTop (10);

    const auto row = [&g, &area] (const juce::String& caption, const juce::String& value)
    {
        auto line = area.removeFromTop (36);
        // Each row splits into a 220 px caption column on the left and the value in the rest.
        label (g, caption, line.removeFromLeft (220), 14.0f, palette::muted, false);
        label (g, value, line, 16.0f, palette::text, true);
    };

    row (platform::bilingual (spanish, "Versión instalada", "Installed version"), appVersion);
    row (platform::bilingual (spanish, "Sistema", "System"), systemName);
    // The scale row paints only its caption; the value is chosen through scaleBox, so the empty
    // value draws nothing.
    row (platform::bilingual (spanish, "Escala de la interfaz", "Interface scale"), {});
    area.removeFromTop (8);

    // The notice is confined to 66 px below the rows and is skipped entirely when empty.
    if (noticeText.isNotEmpty())
        label (g, noticeText, area.withHeight (66), 13.0f, palette::muted, false);

    g.setColour (palette::muted);
    g.setFont (juce::Font (20.0f));
    g.drawFittedText (juce::String::fromUTF8 ("\xc3\x97"), l.closeGlyph, juce::Justification::centred, 1);
}

std::unique_ptr<juce::AccessibilityHandler> SettingsPanel::createAccessibilityHandler()
{
    // Screen readers get the painted text the card shows: the title as the name, and name,
    // version, system and notice as the description.
    return paintedTextHandler (
        *this, juce::AccessibilityRole::dialogWindow, [this]
        { return platform::bilingual (spanish, "Ajustes", "Settings"); },
        [this]
        { return sentences ({ appName,
                              platform::bilingual (spanish, "Versión instalada ", "Installed version ") + appVersion,
                              platform::bilingual (spanish, "Sistema ", "System ") + systemName,
                              noticeText }); });
}

void SettingsPanel::mouseDown (const juce::MouseEvent& event)
{
    const auto l = settingsLayout (getWidth(), getHeight());
    const auto p = event.getPosition();

    // Clicks on child controls go to those children, so this only sees clicks on the painted
    // parts: the close glyph and the dimmed cover outside the card close the overlay; the rest of
    // the card does nothing.
    if (l.closeGlyph.contains (p) || ! l.card.contains (p))
        close();
}

bool SettingsPanel::keyPressed (const juce::KeyPress& key)
{
    // Keys other than Escape return false so they travel on to the parent.
    if (key != juce::KeyPress::escapeKey)
        return false;

    close();
    return true;
}
OverlayFocusTraverser::OverlayFocusTraverser (SettingsPanel& p, GearButton& g) : panel (p),
                                                                                 gear (g) {}

juce::Component* OverlayFocusTraverser::getDefaultComponent (juce::Component* parent)
{
    return juce::KeyboardFocusTraverser().getDefaultComponent (parent);
}

juce::Component* OverlayFocusTraverser::getNextComponent (juce::Component* current)
{
    return step (current, true);
}

juce::Component* OverlayFocusTraverser::getPreviousComponent (juce::Component* current)
{
    return step (current, false);
}

// The parent argument is ignored: the cycle is always the panel's focusable components followed by
// the gear.
std::vector<juce::Component*> OverlayFocusTraverser::getAllComponents (juce::Component*)
{
    auto cycle = juce::KeyboardFocusTraverser().getAllComponents (&panel);

    // The gear is appended last, and only while it could actually take focus.
    if (gear.isVisible() && gear.isEnabled() && gear.getWantsKeyboardFocus())
        cycle.push_back (&gear);

    return cycle;
}

juce::Component* OverlayFocusTraverser::step (juce::Component* current, bool forwards)
{
    // The cycle is rebuilt on every step, so controls shown or hidden since the last Tab are
    // picked up.
    const auto cycle = getAllComponents (nullptr);

    if (cycle.empty())
        return nullptr;

    // From the panel itself, or anything outside the cycle, Tab enters it
    // at its first control and Shift+Tab at its last.
    const auto at = std::find (cycle.begin(), cycle.end(), current);

    if (at == cycle.end())
        return forwards ? cycle.front() : cycle.back();

    const auto index = (size_t) std::distance (cycle.begin(), at);
    // With 5 entries, forwards from index 4 gives (4+1)%5 = 0 and backwards from 0 gives (0+5-1)%5
    // = 4; adding the size before subtracting keeps the size_t from wrapping below zero.
    return cycle[forwards ? (index + 1) % cycle.size() : (index + cycle.size() - 1) % cycle.size()];
}
} // namespace kvl
