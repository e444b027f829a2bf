/*
 * Pure functions for resuming. canContinue gates both resumeHeaders and judgeAnswer;
 * parseContentRange, built on decimal, feeds judgeAnswer's exactness check; and retryDelay maps a
 * failure count onto a fixed table of waits.
 */
#include "install/ResumeRules.h"

#include <array>

namespace kvl
{
namespace
{
    constexpr std::array<int, 5> retryDelaySeconds { 1, 2, 4, 8, 16 };

    /** Plain decimal digits that fit a 64-bit count. */
    std::optional<juce::int64> decimal (const juce::String& text)
    {
        // At most 18 digits, so getLargeIntValue cannot overflow a 64-bit value; signs, spaces and
        // '*' are refused.
        if (text.isEmpty() || text.length() > 18 || ! text.containsOnly ("0123456789"))
            return std::nullopt;

        return text.getLargeIntValue();
    }
} // namespace

bool canContinue (const PartialState& partial)
{
    return partial.held > 0 && partial.size > partial.held && partial.validator.isNotEmpty();
}

juce::String validatorOf (const juce::String& etag, const juce::String& lastModified)
{
    const auto tag = etag.trim();

    // Only a quoted tag counts: a weak tag begins with W/ rather than a quote, so it falls back to
    // Last-Modified.
    if (tag.length() >= 2 && tag.startsWithChar ('"') && tag.endsWithChar ('"'))
        return tag;

    return lastModified.trim();
}

juce::String resumeHeaders (const PartialState& partial)
{
    // A validator holding CR or LF would break the request's header lines, so no resume is asked
    // for then.
    if (! canContinue (partial) || partial.validator.containsAnyOf ("\r\n"))
        return {};

    // Held 1000 with validator "abc" gives Range: bytes=1000- and If-Range: "abc", each line ended
    // by CR LF.
    return "Range: bytes=" + juce::String (partial.held) + "-\r\nIf-Range: " + partial.validator + "\r\n";
}

std::optional<ContentRange> parseContentRange (const juce::String& value)
{
    const auto text = value.trim();

    if (! text.startsWith ("bytes "))
        return std::nullopt;

    const auto range = text.substring (6).trimStart();
    const auto span = range.upToFirstOccurrenceOf ("/", false, false);
    const auto first = decimal (span.upToFirstOccurrenceOf ("-", false, false));
    const auto last = decimal (span.fromFirstOccurrenceOf ("-", false, false));
    const auto size = decimal (range.fromFirstOccurrenceOf ("/", false, false));

    if (! range.containsChar ('/') || ! span.containsChar ('-') || ! first || ! last || ! size || *first > *last || *last >= *size)
        return std::nullopt;

    return ContentRange { *first, *last, *size };
}

ResumeVerdict judgeAnswer (const PartialState& asked, int status, const juce::String& contentRange)
{
    // A 200 restarts whatever was asked for, since it carries the whole file from byte 0.
    if (status == 200)
        return ResumeVerdict::startOver;

    if (! canContinue (asked))
        return ResumeVerdict::notAPackageAnswer;

    if (status == 416)
        return ResumeVerdict::discardAndAskAgain;

    if (status != 206)
        return ResumeVerdict::notAPackageAnswer;

    const auto range = parseContentRange (contentRange);
    // With held 1000 and size 5000, only 1000-4999/5000 continues; any other valid range discards.
    const auto exact = range && range->first == asked.held && range->last == asked.size - 1 && range->size == asked.size;

    return exact ? ResumeVerdict::continuePartial : ResumeVerdict::discardAndAskAgain;
}

std::optional<std::chrono::milliseconds> retryDelay (int failuresInARow)
{
    if (failuresInARow < 1 || failuresInARow > (int) retryDelaySeconds.size())
        return std::nullopt;

    return std::chrono::seconds (retryDelaySeconds[(size_t) failuresInARow - 1]);
}
} // namespace kvl
