#pragma once

#include <functional>

#include <juce_graphics/juce_graphics.h>

namespace kvl::art
{
struct BoxDesign;

// Paints a product's motif into the picture area of the box front.
using Motif = std::function<void (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&)>;

// The look of one product's box.
struct BoxDesign
{
    juce::String fileName;
    juce::String prefix; // small line above the name ("KVL"), may be empty
    juce::String name; // lettered large
    juce::String suffix; // accent-coloured after the name ("FX"), may be empty
    juce::String category;
    juce::Colour top, bottom; // background gradient of the front
    juce::Colour accent, accent2;
    Motif motif;
};

// Size of a box picture: twice the 120 × 126 the cards show it at.
inline constexpr int boxWidth = 240;
inline constexpr int boxHeight = 252;

// The box in perspective, its spine on the left, with a soft shadow, on a
// transparent background.
juce::Image drawProductBox (const BoxDesign& design);
} // namespace kvl::art
