// Outside bytes through the one way they become text and JSON.
#include "platform/UntrustedJson.h"

#include <cstddef>
#include <cstdint>

namespace
{
// Walks the parsed tree through objects and arrays, calling int64FromJson on every node and
// dropping its result, so the number reader meets every shape the parser yields.
void visit (const juce::var& value)
{
    kvl::platform::int64FromJson (value);

    if (auto* object = value.getDynamicObject())
        for (const auto& member : object->getProperties())
            visit (member.value);
    else if (auto* array = value.getArray())
        for (const auto& element : *array)
            visit (element);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String text;

    // Bytes that fail UTF-8 never reach the parser.
    if (! kvl::platform::textFromUtf8 (data, size, text))
        return 0;

    visit (kvl::platform::parseUntrustedJson (text, 64));
    return 0;
}
