#pragma once

#include <cstdint>
#include <string_view>

/** The Range header of a download, resolved against the file's size. Only
    single byte ranges are served; a header asking for several is answered
    with the whole file, which HTTP allows. (Headers that are not of the
    form "bytes=..." at all never get here: the HTTP library answers them
    with 416 itself.) */
namespace kvl::standin
{
struct ByteRangeRequest
{
    enum class Kind
    {
        whole, ///< no usable Range header: 200 with every byte
        partial, ///< 206 with bytes first..last (inclusive)
        unsatisfiable ///< 416 with "Content-Range: bytes */size"
    };

    Kind kind = Kind::whole;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

/** "bytes=a-b", "bytes=a-" and the suffix form "bytes=-n". A malformed
    byte range, one that starts at or beyond the end, and an empty suffix
    are unsatisfiable; an end beyond the file is cut to the last byte. */
ByteRangeRequest resolveByteRange (std::string_view header, std::uint64_t size);
} // namespace kvl::standin
