#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvl
{
/** The scrolling area of the main view's cards; tells its owner whenever
    the visible part of the content changes. */
class PlusViewport : public juce::Viewport
{
public:
    std::function<void()> onVisibleAreaChanged;

    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;
};
} // namespace kvl
