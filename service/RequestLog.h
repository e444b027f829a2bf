#pragma once

#include <juce_core/juce_core.h>

/** What the service client writes to the program's log: one line per
    exchange and the outcome of each sign-in step. Only the method, the host,
    the path (never its query, which can carry tickets), the status and the
    duration of an exchange are logged; of a sign-in only the domain of the
    e-mail address. Never a header, a body, a token, a password or a code. */
namespace kvl
{
/** "GET 127.0.0.1:48443 /wp-json/kvl-center/v1/library 200 123 ms": the
    address without user name, password, query or fragment; status 0 when
    no answer came. */
juce::String requestLogLine (const juce::String& method, const juce::String& url, int status, double milliseconds);

/** What may be logged of a sign-in identifier: "@domain" of an e-mail
    address, else "a user name". */
juce::String signInLogName (const juce::String& identifier);

/** The sign-in line for a request to "/auth/login", "/auth/start",
    "/auth/verify" or "/auth/logout"; empty for any other path. */
juce::String signInLogLine (const juce::String& path, const juce::var& body, int status);

/** Logs one exchange of the service client when it goes out of scope,
    with the status it reached: the request line and, for the sign-in paths,
    the sign-in line. */
class RequestLog
{
public:
    RequestLog (juce::String method, juce::String url, juce::String path, juce::var body, const int& status);
    ~RequestLog();

private:
    const juce::String method, url, path;
    const juce::var body;
    const int& status;
    const double start;

    JUCE_DECLARE_NON_COPYABLE (RequestLog)
};

/** Logs whether a sign-in answer became the client's session. */
void logSessionOutcome (const juce::Result& kept);
} // namespace kvl
