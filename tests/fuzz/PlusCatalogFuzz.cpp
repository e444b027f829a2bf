// The PLUS video catalogue as the service sends it.
#include "OutsideJson.h"
#include "plus/VideoCatalog.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<kvl::plus::Video> videos;

    // Only a catalogue the parser accepts is checked: each video must have a valid id, a title and
    // a duration of zero or more.
    if (kvl::plus::parseCatalog (kvl::fuzz::outsideJson (data, size), videos).wasOk())
        for (const auto& video : videos)
            if (! kvl::plus::isVideoId (video.id) || video.title.isEmpty() || video.durationSeconds < 0.0)
                __builtin_trap();

    return 0;
}
