#pragma once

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

/** Copies a package body from stream into target through a ".part" file
    beside it, moved onto target only after the whole body was written and
    checked. expectedSize is the announced length, or -1 when unknown. */
juce::Result savePackageDownload (juce::InputStream& stream,
                                  juce::int64 expectedSize,
                                  const juce::File& target,
                                  std::function<void (double)> progress,
                                  std::function<bool()> cancelled);
} // namespace kvl
