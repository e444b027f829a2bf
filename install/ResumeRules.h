#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <optional>

/** When a package download continues what an earlier attempt left, when it
    starts again, and when it tries again on its own. Pure rules: no I/O. */
namespace kvl
{
/** What a partial file holds and what it was recorded for. */
struct PartialState
{
    juce::int64 held = 0; ///< bytes in the partial file
    juce::int64 size = -1; ///< the whole package, as the answer that began it said; -1 unknown
    juce::String validator; ///< that answer's ETag, else its Last-Modified; empty: none
};

/** A partial can be continued only with something left to fetch, a known
    size to check the answer against, and a validator that tells whether
    the server still has the same file. */
bool canContinue (const PartialState& partial);

/** The validator to record for an answer: its ETag when that is a strong
    one (If-Range compares strongly, so a weak tag could never match), else
    its Last-Modified date, else nothing. */
juce::String validatorOf (const juce::String& etag, const juce::String& lastModified);

/** The request header lines that ask to continue the partial, each ending
    in "\r\n" ("Range: bytes=<held>-" and "If-Range: <validator>"); empty
    when it cannot be continued. */
juce::String resumeHeaders (const PartialState& partial);

/** A parsed "Content-Range: bytes first-last/size". */
struct ContentRange
{
    juce::int64 first = 0, last = 0, size = 0;
};

/** The header's value as a range of a known size; nothing for anything
    else (another unit, "*", a range that does not fit its size, numbers
    that are not plain decimal or overflow). */
std::optional<ContentRange> parseContentRange (const juce::String& value);

enum class ResumeVerdict
{
    continuePartial, ///< a 206 that is exactly the rest of the same package
    startOver, ///< a 200: the whole package, written from byte 0
    discardAndAskAgain, ///< the partial cannot be continued with this server: delete it, ask for everything
    notAPackageAnswer ///< neither: an error, a redirect, or another 2xx; handled as such
};

/** How to treat the answer to a request for the package. `asked` is the
    partial the request asked to continue (held 0 when it asked for all).
    Only a 206 whose Content-Range is exactly bytes <held>-<size-1>/<size>
    of the recorded size continues; a 206 or 416 that does not fit
    discards; a 200 starts again from zero. */
ResumeVerdict judgeAnswer (const PartialState& asked, int status, const juce::String& contentRange);

/** An attempt that brought at least this much before it failed made
    progress: the next one starts at once and the count of failures in a
    row begins again. */
inline constexpr juce::int64 retryProgressBytes = 1048576;

/** The wait before the n-th retry in a row of attempts that made no
    progress (n from 1): 1, 2, 4, 8 and 16 seconds; none after the fifth,
    when the download gives up and waits for the user. */
std::optional<std::chrono::milliseconds> retryDelay (int failuresInARow);
} // namespace kvl
