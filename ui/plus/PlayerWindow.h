#pragma once

#include "plus/MediaSource.h"
#include "ui/ContentSizeLimits.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kvl
{
class FocusMark;
}

namespace kvl::plus
{
class PlayerContent;

/** The resizable desktop window that plays one PLUS video, titled with the
    video's title. Built only for a prepared source; opens centred on the
    screen of the window it was asked from, in front, and starts playing at
    once. Closing it ends playback and the relay; the object stays with its
    owner until replaced. */
class PlayerWindow : public juce::DocumentWindow
{
public:
    /** `askedFrom`: a component of the window the player was asked from
        (null: the main screen). */
    PlayerWindow (const juce::String& title, std::shared_ptr<MediaSource> source, bool spanish, const juce::Component* askedFrom);
    ~PlayerWindow() override;

    void closeButtonPressed() override;

    /** Escape leaves full screen, or else closes the window; the other keys
        are the content's. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The content while the window is open; null once it was closed. */
    PlayerContent* content() const;

private:
    ContentSizeLimits limits { *this, { 680, 440 }, { 3840, 2160 } };
    std::unique_ptr<FocusMark> focusMark;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerWindow)
};
} // namespace kvl::plus
