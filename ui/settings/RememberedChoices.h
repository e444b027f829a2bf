#pragma once

#include "platform/SettingsFile.h"

#include <juce_events/juce_events.h>

#include <optional>

namespace kvl
{
/** The interface choices the program remembers from one start to the next
    (the interface language and scale), kept in the user's settings file.

    Until the user chooses, nothing is remembered and the system's language
    and the display's scale hold. The file is read once, when the store is
    made; a choice is written on a thread of the store's own, so the message
    thread never waits for the disk. Members of the file that are not these
    choices, or that hold values this program does not offer, are left as
    they are. */
class RememberedChoices
{
public:
    explicit RememberedChoices (juce::File settingsFile);

    /** Waits a bounded time for the choices still being written. */
    ~RememberedChoices();

    /** The remembered language, as the language box's id (1..6). */
    std::optional<int> languageId() const { return language; }

    /** The remembered interface scale in percent, one of scaleSteps. */
    std::optional<int> scalePercent() const { return scale; }

    void rememberLanguage (int languageId);
    void rememberScale (int percent);

    /** Waits until every choice made so far is written; false when that
        took longer than timeoutMs. */
    bool flush (int timeoutMs = 2000);

    /** The settings file in the user's config folder. */
    static juce::File userSettingsFile();

private:
    void writeLater (const juce::String& name, const juce::var& value);

    platform::SettingsFile file;
    std::optional<int> language, scale;
    juce::ThreadPool writer { 1 };

    JUCE_DECLARE_NON_COPYABLE (RememberedChoices)
};
} // namespace kvl
