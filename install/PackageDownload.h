#pragma once

#include "install/DownloadControl.h"
#include "install/PartialDownload.h"
#include "install/ResumeRules.h"
#include "install/TransferProgress.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace kvl
{
/** The per-user folder that downloaded packages go to, created if missing
    (a creation failure shows up when a package is saved into it). */
juce::File packageDownloadDirectory();

/** A server-supplied file name reduced to a safe local one, or empty when
    it cannot be used. */
juce::String safePackageFilename (const juce::String& name);

/** One package to download. */
struct PackageDownloadRequest
{
    juce::String url;

    /** The final file; the package gets this name only once it is whole. */
    juce::File target;

    /** The name the partial is kept under beside the target ("<name>.part");
        empty: the target's file name. Give the offered file name when the
        target is a free variant of it, so that the next attempt finds the
        partial again. */
    juce::String partialName;

    PackageIdentity identity;

    /** The language of the texts that speak both. */
    bool spanish = true;

    /** The free bytes of the volume a folder is on; empty: the file
        system's own count. */
    std::function<juce::int64 (const juce::File&)> freeSpace;

    juce::String nameOfPartial() const { return partialName.isNotEmpty() ? partialName : target.getFileName(); }
};

/** How an attempt at a download ended. */
enum class DownloadEnd
{
    completed, ///< the package is in place under the target's name
    retryable, ///< the connection could not be made, dropped or stalled: the partial is kept, another attempt continues it
    stopped, ///< paused, or the program is closing: the partial is kept
    cancelled, ///< cancelled: the partial is deleted
    failed ///< anything else (the text says what); a partial that cannot be continued is deleted
};

struct DownloadOutcome
{
    DownloadEnd end = DownloadEnd::failed;
    juce::String error; ///< empty when completed
    juce::int64 received = 0; ///< bytes this attempt added to the partial

    static DownloadOutcome failure (DownloadEnd end, const juce::String& error, juce::int64 received = 0) { return { end, error, received }; }
    juce::Result result() const { return end == DownloadEnd::completed ? juce::Result::ok() : juce::Result::fail (error); }
};

/** Progress reports of a download, on the downloading thread: one when the
    body starts, then at most every 100 ms, and one when it is in place. */
using TransferReport = std::function<void (const TransferSnapshot&)>;

/** The body of an answer that carries package bytes, as the HTTP side
    judged it (judgeAnswer). */
struct PackageBody
{
    juce::InputStream& stream;

    /** continuePartial: the bytes after what the partial holds;
        startOver: the whole package from byte 0. */
    ResumeVerdict verdict = ResumeVerdict::startOver;

    /** The whole package's size; -1 when the answer did not say. */
    juce::int64 size = -1;

    /** The answer's validator (validatorOf), recorded with a new partial. */
    juce::String validator;

    /** True once the program is closing; may be empty. */
    std::function<bool()> closing;
};

/** Writes the body into the claimed partial (from zero, or after what it
    holds), checking free space before the first byte and the size as it
    goes, and moves the partial onto request.target once it holds the whole
    package. Stops within one read when control (may be null) asks. */
DownloadOutcome savePackageDownload (PackageBody& body,
                                     PartialDownload& partial,
                                     const PackageDownloadRequest& request,
                                     const DownloadControl* control,
                                     const TransferReport& report);

/** The outcome of a stop asked through a control: a pause keeps the
    partial, a cancel deletes it. */
DownloadOutcome stoppedDownload (DownloadControl::Stop stop, PartialDownload& partial, bool spanish, juce::int64 received = 0);

/** The text of a partial another program is continuing. */
juce::String partialInUseText (bool spanish);
} // namespace kvl
