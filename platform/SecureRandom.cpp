/*
 * Fills buffers from getrandom, repeating the call after an interruption and after short reads
 * until every byte is filled, and turns sixteen such bytes into the digits of a version 4 UUID.
 */
#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace kvl::platform
{
bool secureRandomBytes (void* buffer, size_t count)
{
    auto* bytes = static_cast<std::uint8_t*> (buffer);

    while (count > 0)
    {
        const auto got = ::getrandom (bytes, count, 0);

        if (got < 0 && errno == EINTR)
            continue;

        // Any other error, or a return of zero, ends with false; zero would otherwise leave count
        // unchanged and repeat forever.
        if (got <= 0)
            return false;

        bytes += got;
        count -= (size_t) got;
    }

    return true;
}

juce::String randomUuidDigits()
{
    std::uint8_t uuid[16];

    if (! secureRandomBytes (uuid, sizeof (uuid)))
        return {};

    uuid[6] = (std::uint8_t) ((uuid[6] & 0x0F) | 0x40); // version 4
    uuid[8] = (std::uint8_t) ((uuid[8] & 0x3F) | 0x80); // the variant of RFC 4122
    return juce::String::toHexString (uuid, sizeof (uuid), 0);
}
} // namespace kvl::platform
