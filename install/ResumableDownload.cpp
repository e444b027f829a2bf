/*
 * Repeats client downloads until one ends in anything other than retryable, keeping a running byte
 * total across attempts. An attempt that made progress is retried at once; others wait as the
 * schedule says; a stop during a wait ends through stoppedBetweenAttempts.
 */
#include "install/ResumableDownload.h"

namespace kvl
{
namespace
{
    /** The outcome of a stop that came while no attempt was running: a
        cancel still deletes the partial (unless another program holds it). */
    DownloadOutcome stoppedBetweenAttempts (const PackageDownloadRequest& request, DownloadControl::Stop stop, juce::int64 received)
    {
        PartialDownload partial (request.target.getParentDirectory(), request.nameOfPartial(), request.identity);
        return stoppedDownload (stop, partial, request.spanish, received);
    }
} // namespace

DownloadOutcome downloadPackage (ApiClient& client,
                                 const PackageDownloadRequest& request,
                                 const DownloadControl& control,
                                 const TransferReport& report,
                                 const RetrySchedule& schedule)
{
    juce::int64 received = 0;
    int failuresInARow = 0;

    for (;;)
    {
        auto outcome = client.download (request, &control, report);
        // Progress is judged on this attempt's bytes alone, before they join the total: 2 MB
        // received and then a drop resets the count of failures to 0.
        const auto progressed = outcome.received >= retryProgressBytes;
        received += outcome.received;
        outcome.received = received;

        if (outcome.end != DownloadEnd::retryable)
            return outcome;

        failuresInARow = progressed ? 0 : failuresInARow + 1;

        if (failuresInARow == 0)
            continue;

        // With no schedule, or when it returns nothing (after the fifth wait with retryDelay), the
        // retryable outcome is returned as it stands.
        const auto wait = schedule ? schedule (failuresInARow) : std::nullopt;

        if (! wait)
            return outcome;

        if (! control.waitFor (*wait))
            return stoppedBetweenAttempts (request, control.requested(), received);
    }
}
} // namespace kvl
