/*
 * Builds the service client's log lines, keeping only what may be recorded of an exchange.
 * requestLogLine cuts the scheme, user name, password, query and fragment out of the address, and
 * signInLogLine recognises the four sign-in paths, reducing any identifier to its e-mail domain
 * through signInLogName. RequestLog notes the start time when built and writes both lines when
 * destroyed, reading the status through a reference, so the value the caller last set is the one
 * logged.
 */
#include "service/RequestLog.h"

#include "platform/AppLog.h"

namespace kvl
{
juce::String requestLogLine (const juce::String& method, const juce::String& url, int status, double milliseconds)
{
    auto rest = url.fromFirstOccurrenceOf ("://", false, false);
    auto authority = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    auto path = rest.substring (authority.length()).upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);

    // A user name or password in the address stays out of the log.
    const auto host = authority.fromLastOccurrenceOf ("@", false, false);

    return method + " " + (host.isNotEmpty() ? host : juce::String ("-")) + " " + (path.isNotEmpty() ? path : juce::String ("/")) + " "
           + juce::String (status) + " " + juce::String (juce::roundToInt (milliseconds)) + " ms";
}

juce::String signInLogName (const juce::String& identifier)
{
    const auto at = identifier.lastIndexOfChar ('@');

    if (at < 0)
        return "a user name";

    return "@" + identifier.substring (at + 1).trim().toLowerCase();
}

juce::String signInLogLine (const juce::String& path, const juce::var& body, int status)
{
    const auto outcome = ": HTTP " + juce::String (status);

    if (path == "/auth/login")
        return "sign-in with password for " + signInLogName (body["identifier"].toString()) + outcome;

    if (path == "/auth/start")
        return "sign-in code requested for " + signInLogName (body["email"].toString()) + outcome;

    if (path == "/auth/verify")
        return "sign-in with e-mail code" + outcome;

    if (path == "/auth/logout")
        return "sign-out" + outcome;

    return {};
}

// Only a reference to status is held: the caller's int must outlive this object.
RequestLog::RequestLog (juce::String m, juce::String u, juce::String p, juce::var b, const int& s)
    : method (std::move (m)),
      url (std::move (u)),
      path (std::move (p)),
      body (std::move (b)),
      status (s),
      start (juce::Time::getMillisecondCounterHiRes())
{
}

RequestLog::~RequestLog()
{
    platform::appLog (requestLogLine (method, url, status, juce::Time::getMillisecondCounterHiRes() - start));

    // The query is cut before matching, so "/auth/login?x" still gets its sign-in line.
    if (const auto line = signInLogLine (path.upToFirstOccurrenceOf ("?", false, false), body, status); line.isNotEmpty())
        platform::appLog (line);
}

void logSessionOutcome (const juce::Result& kept)
{
    platform::appLog (kept.wasOk() ? juce::String ("sign-in: session kept") : "sign-in: session refused: " + kept.getErrorMessage());
}
} // namespace kvl
