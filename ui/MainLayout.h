#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kvl
{
/** The four sections of the main view, decided by its flags in the order
    PLUS, Club, Free and demos, My library. */
enum class Section
{
    library,
    free,
    club,
    plus
};

Section currentSection (bool plusOpen, bool clubOpen, bool freeOpen);

/** Every rectangle of the main view for a view size and state: the bounds
    of the controls (resized) and the places the view paints (paint). */
struct MainLayout
{
    juce::Rectangle<int> libraryTab, freeTab, clubTab, plusTab;
    juce::Rectangle<int> downloadsButton, logoutButton;
    juce::Rectangle<int> gearButton, languageBox, websiteButton, refreshButton, categoryBox;
    juce::Rectangle<int> taglineLabel, hintLabel, identifierEditor, secretEditor, submitButton, modeButton;
    juce::Rectangle<int> rowsViewport, statusLabel, progressBar;

    juce::Rectangle<int> sidebar, logo, productLine, sectionTitle, subtitle, tabMarker, signInCard;
    int sidebarEdgeX = 228;
};

MainLayout mainLayout (int width, int height, bool signedIn, bool codeMode, Section section);

/** Places stacked cards of the given heights in a viewport of the given
    size: each card spans the content width (viewport width − 14), and the
    content is never shorter than the viewport. */
struct StackedCards
{
    std::vector<juce::Rectangle<int>> cards;
    juce::Rectangle<int> content;
};

StackedCards stackCards (const std::vector<int>& heights, int viewportWidth, int viewportHeight);
} // namespace kvl
