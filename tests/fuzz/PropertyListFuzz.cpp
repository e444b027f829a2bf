// The Info.plist readers, on any bytes: XML, binary or neither. The
// streaming read of a few keys must give what the full reader's tree holds
// wherever that reader reads the list.
#include "platform/PropertyList.h"
#include "platform/PropertyListKeys.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static constexpr std::string_view keys[] = { "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion", "CFBundleExecutable" };
    const auto streamed = kvl::platform::readPropertyListValues (data, size, keys);

    if (auto plist = kvl::platform::parsePropertyList (data, size))
    {
        plist->toString(); // walks the whole tree it returned

        if (streamed != kvl::platform::propertyListValuesOf (*plist, keys))
            __builtin_trap();
    }

    return 0;
}
