#pragma once

#include <cstddef>
#include <vector>

namespace kvl::plus
{
/** The largest thumbnail file the program takes: one ranged read. */
inline constexpr size_t largestThumbnailBytes = 1048576;

/** The largest thumbnail picture the program decodes, in pixels. */
inline constexpr unsigned largestThumbnailWidth = 1280;
inline constexpr unsigned largestThumbnailHeight = 720;

/** Whether downloaded thumbnail bytes may go to the image decoder: a JPEG
    of 12 bytes to 1 MiB whose marker segments are well formed up to a
    frame header, which must come before any scan and give a size of at
    most 1280 x 720. Nothing is decoded. */
bool safeThumbnail (const std::vector<char>& bytes);
} // namespace kvl::plus
