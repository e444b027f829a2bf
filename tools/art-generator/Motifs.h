#pragma once

#include "tools/art-generator/ProductBox.h"

// The abstract picture on each product's box front. Each paints within the
// area it is given, in the design's accent colours.
namespace kvl::art::motifs
{
void silkWaves (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&);
void effectKnob (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&);
void threeRings (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&);
void orbits (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&);
void dotField (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&);
void ribbon (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&);
void drumHeads (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&);
void sunset (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&);
void ampGrille (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&);
void hornBell (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&);
void meterBars (juce::Graphics&, juce::Rectangle<float>, const BoxDesign&);
} // namespace kvl::art::motifs
