/*
 * Turns the JSON answer of an access request into an Access grant, filling `out` only when every
 * member has the expected type and value. isMediaToken is the same shape check that readRange
 * applies to a token before using it.
 */
#include "plus/MediaAccess.h"

#include "plus/JsonMembers.h"

namespace kvl::plus
{
namespace
{
    // Grants are short-lived by construction: one that claims to last
    // longer was not made for this program.
    constexpr juce::int64 longestGrantSeconds = 150;
} // namespace

bool isMediaToken (const juce::String& text)
{
    // Upper-case hexadecimal fails: only the 16 lower-case digits pass, and exactly 64 of them.
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

juce::Result parseAccess (const juce::var& document, Access& out, juce::int64 now)
{
    // Reset first, so a failing call never leaves an earlier grant in `out`.
    out = Access();

    const auto schema = document["schema_version"];
    const auto size = document["size"];
    const auto expiresAt = document["expires_at"];

    Access grant;
    grant.token = textOf (document["media_token"]);
    grant.contentType = textOf (document["content_type"]);
    grant.codec = textOf (document["codec"]);

    // The three numbers must pass isJsonInteger before they are cast, and only schema 1 is
    // accepted.
    const auto wellFormed = isJsonInteger (schema) && isJsonInteger (size) && isJsonInteger (expiresAt)
                            && (juce::int64) schema == 1 && isMediaToken (grant.token);

    if (! wellFormed)
        return juce::Result::fail ("Invalid media access");

    grant.size = (juce::int64) size;
    grant.expiresAt = (juce::int64) expiresAt;

    // With now 1000, expiresAt must lie in 1001..1150, so an expired or overlong grant fails.
    const auto valid = now < grant.expiresAt && grant.expiresAt <= now + longestGrantSeconds
                       && grant.size >= 1 && grant.size <= largestMediaBytes
                       && (grant.contentType == "video/mp4" || grant.contentType == "image/jpeg")
                       && (grant.codec == "auto" || grant.codec == "h264" || grant.codec == "hevc" || grant.codec == "jpeg");

    if (! valid)
        return juce::Result::fail ("Invalid media access");

    out = grant;
    return juce::Result::ok();
}
} // namespace kvl::plus
