#pragma once

#include <juce_core/juce_core.h>

/** The loopback relay's reading of a request and the heads of its answers,
    free of sockets so that they can be checked on their own. */
namespace kvl::plus
{
/** A Range header resolved against the video's size. */
struct ByteRange
{
    juce::int64 first = 0;
    juce::int64 last = 0; ///< inclusive
    int status = 0; ///< 200 without a Range header, 206 with one
    bool ok = false; ///< false: answer 416
};

/** A single byte range "bytes=a-b", "bytes=a-" or "bytes=-n"; an empty
    header is the whole video. Several ranges, other units and numbers that
    are not plain decimal digits are not ok. */
ByteRange byteRange (const juce::String& rangeHeader, juce::int64 size);

/** What the relay may answer to a request head. */
struct RelayRequest
{
    bool allowed = false; ///< false: answer 403
    bool head = false; ///< HEAD rather than GET
    juce::String range; ///< the Range header's value; empty without one
};

/** Checks a complete request head (the bytes up to and including the empty
    line): GET or HEAD of exactly `path` over HTTP/1.x, with the Host
    "127.0.0.1:<port>", no Origin header and no second Host or Range. */
RelayRequest checkRelayRequest (const void* head, size_t size, const juce::String& path, int port);

/** The status line and headers of an answer, ending with the empty line.
    403 and 416 carry no body; 200 and 206 announce bytes first..last of a
    video of `size` bytes. */
juce::String relayResponseHead (int status, juce::int64 first, juce::int64 last, juce::int64 size);
} // namespace kvl::plus
