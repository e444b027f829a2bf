/*
 * Checks the rules behind resuming a package download. It covers how an answer to a request is
 * judged, when a partial may continue and which headers ask for the rest, which validator is kept,
 * how strictly Content-Range is read, and how long to wait between retries. Each test runs a table
 * of cases through one free function and streams the case name or its inputs into the failure
 * message.
 */
#include "install/ResumeRules.h"

#include <gtest/gtest.h>

using kvl::PartialState;
using kvl::ResumeVerdict;

namespace
{
// A default PartialState, standing for a plain request that asked for no range.
const PartialState none {};
// Holds 500 of 1000 bytes with a strong tag, so the only answer that continues it is a 206 for
// bytes 500-999 of a 1000-byte total.
const PartialState half { 500, 1000, "\"v1\"" };
} // namespace

TEST (ResumeRules, OnlyAnExactRestOfTheSamePackageContinuesThePartial)
{
    // One answer to judge: the partial the request was made for, the status and Content-Range that
    // came back, and the verdict expected.
    struct Case
    {
        const char* name;
        PartialState asked;
        int status;
        const char* contentRange;
        ResumeVerdict verdict;
    };

    // The verdicts fall into four groups. An exact match continues, and a 200 starts over with its
    // own body. A 206 or 416 that does not fit the asked range exactly discards the partial and
    // asks again. Any other status, or a range nobody asked for, is no package answer.
    const Case cases[] {
        { "the exact rest", half, 206, "bytes 500-999/1000", ResumeVerdict::continuePartial },
        { "a 200 to a range request", half, 200, "", ResumeVerdict::startOver },
        { "a 200 to a plain request", none, 200, "", ResumeVerdict::startOver },
        { "416", half, 416, "bytes */1000", ResumeVerdict::discardAndAskAgain },
        { "starts elsewhere", half, 206, "bytes 499-999/1000", ResumeVerdict::discardAndAskAgain },
        { "starts later", half, 206, "bytes 501-999/1000", ResumeVerdict::discardAndAskAgain },
        { "stops short", half, 206, "bytes 500-998/1000", ResumeVerdict::discardAndAskAgain },
        { "another total", half, 206, "bytes 500-1000/1001", ResumeVerdict::discardAndAskAgain },
        { "unknown total", half, 206, "bytes 500-999/*", ResumeVerdict::discardAndAskAgain },
        { "no Content-Range", half, 206, "", ResumeVerdict::discardAndAskAgain },
        { "another unit", half, 206, "items 500-999/1000", ResumeVerdict::discardAndAskAgain },
        // A 206 or 416 to a request that asked for no range is no package.
        { "unasked 206", none, 206, "bytes 0-999/1000", ResumeVerdict::notAPackageAnswer },
        { "unasked 416", none, 416, "bytes */1000", ResumeVerdict::notAPackageAnswer },
        { "another 2xx", half, 204, "", ResumeVerdict::notAPackageAnswer },
        { "an error", half, 503, "", ResumeVerdict::notAPackageAnswer },
        { "a redirect", half, 302, "", ResumeVerdict::notAPackageAnswer },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kvl::judgeAnswer (c.asked, c.status, c.contentRange), c.verdict) << c.name;
}

TEST (ResumeRules, APartialContinuesOnlyWithSomethingLeftASizeAndAValidator)
{
    // A partial, whether it may continue, and the exact Range and If-Range text expected, which is
    // empty when nothing is to be sent.
    struct Case
    {
        PartialState partial;
        bool continues;
        const char* headers;
    };

    // Continuing needs 0 < held < size, a known size and a non-empty validator, so held 0, 1000 or
    // 1001 of 1000, a size of -1 or no validator each refuse. The last case still reports that it
    // may continue, yet yields no headers at all.
    const Case cases[] {
        { half, true, "Range: bytes=500-\r\nIf-Range: \"v1\"\r\n" },
        { { 500, 1000, "Tue, 15 Nov 1994 08:12:31 GMT" }, true, "Range: bytes=500-\r\nIf-Range: Tue, 15 Nov 1994 08:12:31 GMT\r\n" },
        { { 0, 1000, "\"v1\"" }, false, "" },
        { { 1000, 1000, "\"v1\"" }, false, "" },
        { { 1001, 1000, "\"v1\"" }, false, "" },
        { { 500, -1, "\"v1\"" }, false, "" },
        { { 500, 1000, "" }, false, "" },
        // A validator that would start a header of its own is never sent.
        { { 500, 1000, "\"v1\"\r\nX-Evil: 1" }, true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.partial.validator);
        EXPECT_EQ (kvl::canContinue (c.partial), c.continues) << c.partial.held << " of " << c.partial.size;
        EXPECT_EQ (kvl::resumeHeaders (c.partial), juce::String (c.headers));
    }
}

TEST (ResumeRules, TheValidatorIsAStrongTagElseTheDate)
{
    const char* date = "Tue, 15 Nov 1994 08:12:31 GMT";

    // The columns are ETag, Last-Modified and the validator expected. A quoted strong tag wins and
    // is trimmed of spaces. A weak, unquoted or lone-quote tag falls back to the date, and with
    // neither the validator is empty.
    const std::tuple<const char*, const char*, const char*> cases[] {
        { "\"abc\"", date, "\"abc\"" },
        { " \"abc\" ", "", "\"abc\"" },
        { "W/\"abc\"", date, date },
        { "abc", date, date },
        { "\"", date, date },
        { "", date, date },
        { "", "", "" },
    };

    for (const auto& [etag, lastModified, validator] : cases)
        EXPECT_EQ (kvl::validatorOf (etag, lastModified), juce::String (validator)) << etag << " / " << lastModified;
}

TEST (ResumeRules, ContentRangeIsReadStrictly)
{
    // A one-byte range 0-0 has total 1, a leading space is accepted, and a total above 32 bits is
    // read whole.
    EXPECT_EQ (kvl::parseContentRange ("bytes 0-0/1")->size, 1);
    EXPECT_EQ (kvl::parseContentRange (" bytes 5-9/8589934592")->first, 5);
    EXPECT_EQ (kvl::parseContentRange ("bytes 5-9/8589934592")->last, 9);

    // Refused: last before first, last at or past the total, an unsatisfied or unknown part, a
    // negative start, no total, hex digits, a total beyond 64 bits, spaces around the dash,
    // another unit, an equals sign, and empty text.
    for (const char* refused : { "bytes 5-4/10", "bytes 5-10/10", "bytes */10", "bytes 0-9/*", "bytes -1-9/10", "bytes 0-9", "bytes 0x1-9/10", "bytes 0-9/99999999999999999999", "bytes 0 - 9/10", "bits 0-9/10", "bytes=0-9/10", "" })
        EXPECT_FALSE (kvl::parseContentRange (refused).has_value()) << refused;
}

TEST (ResumeRules, RetriesBackOffAndGiveUpAfterTheFifth)
{
    using std::chrono::seconds;
    // Maps failures in a row to the wait. There is no wait before any failure, then it doubles
    // from one second (1, 2, 4, 8, 16 s), and there is no retry after the sixth failure.
    const std::pair<int, std::optional<std::chrono::milliseconds>> cases[] {
        { 0, std::nullopt },
        { 1, seconds (1) },
        { 2, seconds (2) },
        { 3, seconds (4) },
        { 4, seconds (8) },
        { 5, seconds (16) },
        { 6, std::nullopt },
    };

    for (const auto& [failures, delay] : cases)
        EXPECT_EQ (kvl::retryDelay (failures), delay) << failures;
}
