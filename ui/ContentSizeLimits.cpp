#include "ui/ContentSizeLimits.h"

namespace kvl
{
ContentSizeLimits::ContentSizeLimits (juce::ResizableWindow& w, juce::Point<int> min, juce::Point<int> max)
    : window (w),
      minimum (min),
      maximum (max)
{
    apply ({});

    // The window manager reports its frame some time after the window
    // appears, and the framework tells nobody when it learns it.
    startTimer (100);
}

void ContentSizeLimits::timerCallback()
{
    auto* peer = window.getPeer();

    if (peer == nullptr)
        return;

    if (const auto frame = peer->getFrameSizeIfPresent(); frame && *frame != applied)
    {
        apply (*frame);

        // The native size hints are only rewritten when the window is moved
        // or resized: one pixel wider and back makes them take the new limits.
        const auto bounds = peer->getBounds();
        peer->setBounds (bounds.withWidth (bounds.getWidth() + 1), false);
        peer->setBounds (bounds, false);

        // The framework learns the frame once.
        if (! frame->isEmpty())
            stopTimer();
    }
}

void ContentSizeLimits::rescaled()
{
    apply (applied);
}

void ContentSizeLimits::apply (juce::BorderSize<int> frame)
{
    applied = frame;

    // The frame comes in the window's native units, the limits are in its own.
    const auto scale = (double) window.getDesktopScaleFactor();
    const auto horizontal = juce::roundToInt (frame.getLeftAndRight() / scale);
    const auto vertical = juce::roundToInt (frame.getTopAndBottom() / scale);
    window.setResizeLimits (minimum.x + horizontal, minimum.y + vertical, maximum.x + horizontal, maximum.y + vertical);
}
} // namespace kvl
