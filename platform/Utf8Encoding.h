#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/** UTF-8 bytes from code points and from UTF-16 that comes from outside. */
namespace kvl::platform
{
/** Appends the UTF-8 form of a Unicode scalar value. */
void appendUtf8 (std::string& text, uint32_t codePoint);

/** The UTF-8 form of UTF-16 code units of the given byte order; nothing
    when the size is odd or a surrogate is unpaired. */
std::optional<std::string> utf8FromUtf16 (const unsigned char* units, size_t size, bool bigEndian);

/** The same for UTF-16 behind its byte-order mark, which gives the order
    and is not part of the text; nothing without a mark. */
std::optional<std::string> utf8FromMarkedUtf16 (const unsigned char* bytes, size_t size);
} // namespace kvl::platform
