/*
 * Writes job start and end lines and sign-in outcomes to the program's log, first cutting the
 * mailbox part from any e-mail address in the text.
 */
#include "ui/JobLog.h"

#include "platform/AppLog.h"
#include "service/RequestLog.h"

namespace kvl
{
namespace
{
    bool isAddressCharacter (juce::juce_wchar c)
    {
        // Anything above space except the punctuation that ends or separates an address.
        return c > ' ' && c != '@' && c != '<' && c != '>' && c != '(' && c != ')' && c != ',' && c != ';'
               && c != ':' && c != '"' && c != '\'' && c != '[' && c != ']';
    }
} // namespace

juce::String withoutMailboxes (const juce::String& text)
{
    juce::String reduced;
    int copiedTo = 0;

    for (int at = text.indexOfChar ('@'); at >= 0; at = text.indexOfChar (at + 1, '@'))
    {
        int local = at;

        while (local > copiedTo && isAddressCharacter (text[local - 1]))
            --local;

        // "@domain" alone (no mailbox before it) is already what may be kept.
        if (local == at)
            continue;

        reduced << text.substring (copiedTo, local);
        copiedTo = at;
    }

    return reduced + text.substring (copiedTo);
}

juce::String jobEndLine (const juce::String& label, const juce::String& message, const juce::String& error, juce::int64 milliseconds)
{
    const auto shown = message.isNotEmpty() ? message : error;
    // The error alone decides failed or ended, even when a message is shown: label sync, error
    // timeout, 1234 ms gives "job failed after 1234 ms: sync -> timeout".
    return juce::String (error.isNotEmpty() ? "job failed" : "job ended") + " after " + juce::String (milliseconds) + " ms: " + label
           + (shown.isNotEmpty() ? " -> " + withoutMailboxes (shown) : juce::String());
}

JobLog::JobLog (juce::String jobLabel)
    : label (std::move (jobLabel)),
      start (juce::Time::currentTimeMillis())
{
    platform::appLog ("job started: " + label);
}

juce::int64 JobLog::elapsed() const
{
    return juce::Time::currentTimeMillis() - start;
}

void JobLog::ended (const juce::String& message, const juce::String& error) const
{
    platform::appLog (jobEndLine (label, message, error, elapsed()));
}

void JobLog::threw (const juce::String& what) const
{
    platform::appLog ("job failed after " + juce::String (elapsed()) + " ms: " + label + " -> exception: " + withoutMailboxes (what));
}

void logSignInOutcome (const juce::String& identifier, bool signedIn, int status, const juce::String& shown)
{
    const auto who = signInLogName (identifier);

    // The HTTP status and the shown text appear only when the sign-in failed.
    platform::appLog (signedIn ? "sign-in outcome: signed in as " + who
                               : "sign-in outcome: not signed in as " + who + " (HTTP " + juce::String (status) + ")"
                                     + (shown.isNotEmpty() ? ": " + withoutMailboxes (shown) : juce::String()));
}
} // namespace kvl
