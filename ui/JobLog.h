#pragma once

#include <juce_core/juce_core.h>

namespace kvl
{
/** The text with every e-mail address reduced to "@" and its domain: what
    the program's log may keep of an address. */
juce::String withoutMailboxes (const juce::String& text);

/** "job ended after 1234 ms: <label> -> <outcome>", or "job failed ..." when
    the job's last request failed (error); the outcome is what the status
    line shows (message, else error), e-mail addresses reduced. */
juce::String jobEndLine (const juce::String& label, const juce::String& message, const juce::String& error, juce::int64 milliseconds);

/** The job runner's lines in the program's log for one job: its start when
    made, then how it ended. Made and used on the job's thread. */
class JobLog
{
public:
    explicit JobLog (juce::String label);

    void ended (const juce::String& message, const juce::String& error) const;

    /** The job threw instead of handing back a result. */
    void threw (const juce::String& what) const;

private:
    juce::int64 elapsed() const;

    const juce::String label;
    const juce::int64 start;
};

/** Logs how a sign-in job ended for identifier (only "@domain" of an
    address, or "a user name"): signed in, a code sent, or the text the
    status line shows. Never the password or the code. */
void logSignInOutcome (const juce::String& identifier, bool signedIn, int status, const juce::String& shown);
} // namespace kvl
