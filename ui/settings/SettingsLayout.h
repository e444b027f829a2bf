#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvl
{
/** The settings overlay's centred card and what it holds, for a panel of
    the given size (the size of the main view). */
struct SettingsLayout
{
    juce::Rectangle<int> card;
    juce::Rectangle<float> outline;
    juce::Rectangle<int> closeButton, checkButton, downloadButton, diagnosticsButton, updateProgressBar, closeGlyph, scaleBox;
    juce::Rectangle<int> accentBar, title, content;
};

SettingsLayout settingsLayout (int width, int height);
} // namespace kvl
