#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/** The few cryptographic primitives the service needs, all from OpenSSL. */
namespace kvl::standin
{
/** Lower-case hexadecimal text of `byteCount` bytes from the system's
    cryptographically secure generator. */
std::string randomHex (size_t byteCount);

/** A text of `digitCount` decimal digits, each uniformly distributed. */
std::string randomDigits (size_t digitCount);

/** SHA-256 of the bytes as 64 lower-case hexadecimal characters. */
std::string sha256Hex (std::string_view bytes);

/** Compares two texts in time that depends only on their lengths. */
bool equalInConstantTime (std::string_view a, std::string_view b);

std::string toHex (const unsigned char* bytes, size_t count);

/** Decodes lower- or upper-case hexadecimal text; false when the text is
    not an even number of hexadecimal characters. */
bool fromHex (std::string_view text, std::string& bytes);

bool isLowerHex (std::string_view text);
} // namespace kvl::standin
