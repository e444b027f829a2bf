#pragma once

#include <juce_core/juce_core.h>

namespace kvl::platform
{
/** "kvl-software-center" in $XDG_CONFIG_HOME (an absolute value), else in
    ~/.config: the folder of the choices the program remembers for the user.
    On macOS it would be the user's preferences; here it is the desktop's
    own place for them, outside the emulated Mac, since the choices belong
    to the person and not to the machine the program manages. */
juce::File userConfigFolder();

/** A small file of named values in JSON, one object, that other versions of
    the program may share: a value is changed by reading the file again,
    setting that one member and replacing the whole file in one step, so
    members this program does not know stay as they were.

    The file is outside input: it is read only up to maxBytes, as strict
    UTF-8, by the strict JSON reader. A file that is missing reads as an
    empty object; one that is damaged (unreadable, too large, not JSON, not
    an object) too, with a note in the program's log, so that it never stops
    the start. */
class SettingsFile
{
public:
    explicit SettingsFile (juce::File file);

    static constexpr juce::int64 maxBytes = 65536;

    /** The members of the file, as an object (never void). */
    juce::var read() const;

    /** Sets one member and replaces the file: its parent folder is made
        when missing, the new text is written beside it, flushed to the disk
        and renamed onto it, so a reader sees the old file or the new one. */
    juce::Result write (const juce::String& name, const juce::var& value) const;

    const juce::File& getFile() const { return file; }

private:
    juce::var readObject (juce::String& problem) const;

    juce::File file;
};

/** Appends a line to the program's log. */
void logNote (const juce::String& text);
} // namespace kvl::platform
