// Downloaded thumbnail bytes: the screening, and the decoding of what it lets through.
#include "plus/ThumbnailImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto image = kvl::plus::decodeThumbnail (std::vector<char> (data, data + size));

    if (image.getWidth() > 1280 || image.getHeight() > 720)
        __builtin_trap();

    return 0;
}
