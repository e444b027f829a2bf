/*
 * Loads the language and scale once, in the constructor, keeping only values the program offers.
 * Each new choice is written as a job on the store's one-thread pool. flush polls that pool until
 * it is empty or the time runs out, and the destructor flushes before the pool is destroyed.
 */
#include "ui/settings/RememberedChoices.h"

#include "platform/UntrustedJson.h"
#include "ui/UiLanguage.h"
#include "ui/settings/ScaleChoice.h"

namespace kvl
{
namespace
{
    constexpr const char* languageKey = "language";
    constexpr const char* scaleKey = "scale";

    std::optional<int> languageIdOfCode (const juce::var& value)
    {
        // Compares the stored value with each language item's code; a value that is not a string
        // never matches.
        for (const auto& item : languageItems())
            if (value.isString() && value.toString() == item.code)
                return item.id;

        return {};
    }

    std::optional<int> scaleOf (const juce::var& value)
    {
        // Example: a stored 125 that counts as a JSON integer is kept; 175 gives nothing, since it
        // is not a scale step.
        if (platform::isJsonInteger (value) && isScaleStep ((int) (juce::int64) value))
            return (int) (juce::int64) value;

        return {};
    }

    /** A member that is present but holds nothing this program offers is
        left in the file and only noted. */
    void noteIgnored (const juce::var& members, const char* key)
    {
        // Absent members are not logged, and a logged value is cut to the first 80 characters of
        // its JSON.
        if (members.hasProperty (key))
            platform::logNote (juce::String ("the settings file's \"") + key + "\" is ignored: "
                               + juce::JSON::toString (members[key], true).substring (0, 80));
    }
} // namespace

RememberedChoices::RememberedChoices (juce::File settingsFile) : file (std::move (settingsFile))
{
    const auto members = file.read();
    language = languageIdOfCode (members[languageKey]);
    scale = scaleOf (members[scaleKey]);

    if (! language)
        noteIgnored (members, languageKey);

    if (! scale)
        noteIgnored (members, scaleKey);
}

RememberedChoices::~RememberedChoices()
{
    flush();
}

juce::File RememberedChoices::userSettingsFile()
{
    return platform::userConfigFolder().getChildFile ("settings.json");
}

void RememberedChoices::rememberLanguage (int languageId)
{
    // An id not among languageItems changes neither the remembered value nor the file.
    for (const auto& item : languageItems())
        if (item.id == languageId)
        {
            language = languageId;
            writeLater (languageKey, item.code);
        }
}

void RememberedChoices::rememberScale (int percent)
{
    if (! isScaleStep (percent))
        return;

    // The remembered value changes at once; the file write follows on the writer thread.
    scale = percent;
    writeLater (scaleKey, percent);
}

void RememberedChoices::writeLater (const juce::String& name, const juce::var& value)
{
    // The job captures its own copies of the file object, name and value. A failed write is only
    // logged.
    writer.addJob ([target = file, name, value]
                   {
                       if (const auto written = target.write (name, value); written.failed())
                           platform::logNote ("the settings file could not be written: " + written.getErrorMessage()); });
}

bool RememberedChoices::flush (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (writer.getNumJobs() > 0)
    {
        // Polls every 2 ms; jobs still pending after the deadline make it return false instead of
        // waiting on.
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}
} // namespace kvl
