#pragma once

#include <juce_graphics/juce_graphics.h>

/** The program's one dark palette. Every hand-painted surface and the look and
    feel take their colours from here, so the whole interface changes together. */
namespace kvl::palette
{
inline const juce::Colour bg { 0xff07090c };
inline const juce::Colour panel { 0xff161c22 };
inline const juce::Colour field { 0xff11161c };
inline const juce::Colour border { 0xff303c47 };
inline const juce::Colour text { 0xffedf0f2 };
inline const juce::Colour muted { 0xff98a5b0 };
inline const juce::Colour accent { 0xffff792b };
inline const juce::Colour currentGreen { 0xff39d27d };
inline const juce::Colour outdatedRed { 0xffff4f5e };
} // namespace kvl::palette
