/*
 * OpenSSL-backed randomness, uniform decimal codes, SHA-256 and a comparison whose timing does not
 * depend on content, plus hexadecimal encoding and decoding. Random bytes come only through
 * fillRandom, which ends the process rather than returning weak output.
 */
#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace kvl::standin
{
namespace
{
    // Every random byte in this file comes through here, so a generator failure stops the process
    // instead of being handled by callers.
    void fillRandom (unsigned char* bytes, size_t count)
    {
        // Without randomness no token or code could be trusted, so there
        // is no fallback.
        if (RAND_bytes (bytes, static_cast<int> (count)) != 1)
        {
            std::cerr << "kvl-standin-service: the random generator failed" << std::endl;
            std::abort();
        }
    }

    // Gives -1 for anything that is not a hexadecimal digit, and that -1 is how fromHex detects
    // bad input.
    int hexValue (char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
} // namespace

std::string toHex (const unsigned char* bytes, size_t count)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve (count * 2);

    for (size_t i = 0; i < count; ++i)
    {
        // High nibble first: byte 0xA7 gives "a7".
        text.push_back (digits[bytes[i] >> 4]);
        text.push_back (digits[bytes[i] & 0x0f]);
    }

    return text;
}

bool fromHex (std::string_view text, std::string& bytes)
{
    bytes.clear();

    // An odd length cannot split into byte pairs, so "abc" is refused before any pair is read.
    if (text.size() % 2 != 0)
        return false;

    for (size_t i = 0; i < text.size(); i += 2)
    {
        const auto high = hexValue (text[i]);
        const auto low = hexValue (text[i + 1]);

        if (high < 0 || low < 0)
            return false;

        bytes.push_back (static_cast<char> ((high << 4) | low));
    }

    return true;
}

// An empty text has no bad character and so counts as lower-case hex.
bool isLowerHex (std::string_view text)
{
    for (auto c : text)
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;

    return true;
}

std::string randomHex (size_t byteCount)
{
    // The text is twice as long as byteCount: 16 bytes give 32 characters.
    std::vector<unsigned char> bytes (byteCount);
    fillRandom (bytes.data(), bytes.size());
    return toHex (bytes.data(), bytes.size());
}

std::string randomDigits (size_t digitCount)
{
    std::string digits;

    while (digits.size() < digitCount)
    {
        std::array<unsigned char, 1> byte {};
        // One byte per draw, so the number of generator calls varies with how many bytes are
        // rejected.
        fillRandom (byte.data(), byte.size());

        // 250 is the largest multiple of 10 that fits a byte; rejecting the
        // rest keeps every digit equally likely.
        if (byte[0] < 250)
            digits.push_back (static_cast<char> ('0' + byte[0] % 10));
    }

    return digits;
}

std::string sha256Hex (std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    // length comes back as 32 for SHA-256, giving 64 hex characters.
    EVP_Digest (bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return toHex (digest.data(), length);
}

bool equalInConstantTime (std::string_view a, std::string_view b)
{
    // Different lengths return false at once, so only the length can affect the timing.
    return a.size() == b.size() && CRYPTO_memcmp (a.data(), b.data(), a.size()) == 0;
}
} // namespace kvl::standin
