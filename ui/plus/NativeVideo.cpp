/*
 * Wraps the platform video player in a component that forwards its controls and reports errors and
 * load completions through two optional callbacks. The callbacks hold weak references, so a player
 * event after destruction does nothing. A generation counter makes each load's completion count
 * only if no later load or close came first.
 */
#include "ui/plus/NativeVideo.h"

#include <cmath>

namespace kvl::plus
{
bool atEndOfVideo (double position, double duration)
{
    // With a 60-second duration, 59.95 counts as the end and 59.8 does not. A zero, negative or
    // non-finite duration or position never counts.
    return std::isfinite (duration) && duration > 0.0 && std::isfinite (position) && position >= duration - 0.1;
}

NativeVideo::NativeVideo()
    : inner (std::make_unique<platform::VideoPlayer>())
{
    addAndMakeVisible (*inner);
    inner->onError = [weak = juce::WeakReference<NativeVideo> (this)]
    {
        if (weak != nullptr && weak->onFailure)
            weak->onFailure();
    };
}

NativeVideo::~NativeVideo()
{
    // The callbacks are cleared before closing and freeing the player, so nothing it reports
    // reaches this object while it is torn down.
    inner->onError = nullptr;
    inner->onOpened = nullptr;
    inner->close();
    inner.reset();
}

void NativeVideo::load (const juce::URL& url)
{
    // Each load captures its own number. A completion arrives stale once another load or close has
    // raised the counter.
    const auto generation = ++loadGeneration;
    inner->onOpened = [weak = juce::WeakReference<NativeVideo> (this), generation] (bool ok)
    {
        if (weak == nullptr || weak->loadGeneration != generation || ! weak->onLoaded)
            return;

        weak->onLoaded (ok);
    };
    inner->open (url);
}

void NativeVideo::close()
{
    // Raising the counter makes a completion still pending for the closed load be ignored.
    ++loadGeneration;
    inner->close();
}

void NativeVideo::play()
{
    inner->play();
}

void NativeVideo::pause()
{
    inner->pause();
}

void NativeVideo::seek (double seconds)
{
    inner->seek (seconds);
}

void NativeVideo::volume (double level)
{
    inner->setVolume ((float) level);
}

double NativeVideo::duration() const
{
    return inner->duration();
}

double NativeVideo::position() const
{
    return inner->position();
}

bool NativeVideo::playing() const
{
    // A player that still reports playing at the end counts as stopped here.
    return inner->isPlaying() && ! atEnd();
}

bool NativeVideo::atEnd() const
{
    return atEndOfVideo (position(), duration());
}

void NativeVideo::resized()
{
    inner->setBounds (getLocalBounds());
}
} // namespace kvl::plus
