#pragma once

#include <juce_core/juce_core.h>

#include <httplib.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

/** How the service reads requests and writes answers: JSON objects in,
    JSON objects out, and errors as {"message", "code"} with a fitting
    status. */
namespace kvl::standin
{
/** The account service's namespace below the site root. */
inline constexpr const char* apiPrefix = "/wp-json/kvl-center/v1";

/** A JSON object from (name, value) pairs, in order. */
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members);

juce::var stringArray (const std::vector<std::string>& strings);

void answerJson (httplib::Response& response, int status, const juce::var& body);

/** An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") of Unix seconds. */
std::string httpDate (juce::int64 seconds);

/** Text from a UTF-8 literal (the framework reads plain char strings as
    ASCII). */
juce::String utf8 (const char* text);

/** `message` is UTF-8. */
void answerError (httplib::Response& response, int status, const std::string& code, const std::string& message);

/** The request body as a JSON object. An empty body reads as an empty
    object when `emptyIsObject` is set; a body whose Content-Type is not
    application/json is answered with 415, and anything else that is not a
    JSON object (including nesting deep enough to exhaust the parser) with
    400, here, and gives nothing. */
std::optional<juce::var> jsonObjectBody (const httplib::Request& request, httplib::Response& response, bool emptyIsObject = false);

/** A string member of a request object, trimmed; empty when missing or
    not a string. */
juce::String stringMember (const juce::var& body, const char* name);

/** The token of an "Authorization: Bearer <token>" header; empty without
    one, with another scheme, or with anything but one token after it. */
std::string bearerToken (const httplib::Request& request);

/** Text with the characters that mean something in HTML escaped. */
juce::String htmlEscaped (const juce::String& text);

/** Answers with bytes first..first+length-1 of the file as `contentType`
    with an exact Content-Length. The range logic is the caller's (the
    library's own writes wrong Content-Range headers), so the library only
    ever sees a plain body of a known length. */
void streamFileBytes (httplib::Response& response, const juce::File& file, std::uint64_t first, std::uint64_t length, const std::string& contentType = "application/octet-stream");

/** Whether the client at the other end of a connection's socket has hung up. */
bool peerHasClosed (int socket);

/** A file name as it appears in a URL path. */
std::string urlPathEncoded (const std::string& text);
} // namespace kvl::standin
