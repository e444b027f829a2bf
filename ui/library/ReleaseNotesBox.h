#pragma once

#include "ui/CenterLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl
{
/** The "View changes" box: a product's release notes with one button, in
    the program's own look and palette. It carries its look with it, so it
    may outlive the view that opened it. */
class ReleaseNotesBox : public juce::AlertWindow
{
public:
    ReleaseNotesBox (const juce::String& title, const juce::String& notes);
    ~ReleaseNotesBox() override;

    /** Shows a box that deletes itself when dismissed. */
    static void show (const juce::String& title, const juce::String& notes);

private:
    CenterLook look;
};
} // namespace kvl
