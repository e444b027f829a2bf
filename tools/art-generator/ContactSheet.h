#pragma once

#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace kvl::art
{
struct SheetPictures
{
    juce::Image logo, icon;
    std::vector<juce::Image> boxes;
};

// The pictures at the size the program shows them, on its own surfaces: the
// logo in the sidebar, each box in a library card's image well and at the
// Club cards' smaller size, and the icon at a few desktop sizes. For judging
// legibility by eye; not part of the program.
juce::Image drawContactSheet (const SheetPictures& pictures);
} // namespace kvl::art
