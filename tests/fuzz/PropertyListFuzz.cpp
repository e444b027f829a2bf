// The Info.plist reader, on any bytes: XML, binary or neither.
#include "platform/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (auto plist = kvl::platform::parsePropertyList (data, size))
        plist->toString(); // walks the whole tree it returned

    return 0;
}
