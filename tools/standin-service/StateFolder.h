#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

/** The service's state folder: certificates, persisted sessions, the outbox,
    package files, and the files that tell scripts and tests where it listens. */
namespace kvl::standin
{
/** "kvl-standin-service" inside $XDG_STATE_HOME, or inside
    ~/.local/state when that variable is unset or not absolute. */
juce::File defaultStateFolder();

/** Replaces the file's content in one step: readers see the old content
    or the new one, never a part. `mode` applies to a newly written file
    (0600 for private keys). */
juce::Result writeFileAtomically (const juce::File& file, std::string_view content, int mode = 0644);

/** Exclusive ownership of a state folder, so that two instances never
    serve from (and overwrite) the same files. Released on destruction or
    when the process ends. */
class StateLock
{
public:
    explicit StateLock (const juce::File& folder);
    ~StateLock();

    bool isHeld() const { return descriptor >= 0; }

private:
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (StateLock)
};
} // namespace kvl::standin
