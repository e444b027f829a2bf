#pragma once

#include "install/PackageDownload.h"
#include "service/ApiClient.h"

#include <chrono>
#include <functional>
#include <optional>

namespace kvl
{
/** The wait before the n-th retry of attempts in a row that made no
    progress; nothing: give up. retryDelay unless a test needs it shorter. */
using RetrySchedule = std::function<std::optional<std::chrono::milliseconds> (int failuresInARow)>;

/** A package download that tries again by itself after a drop or a stall:
    at once after an attempt that made progress, otherwise after the
    schedule's wait, and gives up (DownloadEnd::retryable, the partial kept
    for a later resume) when the schedule says so. control stops it within
    100 ms, also while it waits. Blocking; on the caller's worker thread. */
DownloadOutcome downloadPackage (ApiClient& client,
                                 const PackageDownloadRequest& request,
                                 const DownloadControl& control,
                                 const TransferReport& report,
                                 const RetrySchedule& schedule = retryDelay);
} // namespace kvl
