/*
 * Stores and checks passwords as "pbkdf2-sha256$iterations$salt$key" text. parse splits such text
 * into exactly four fields and checks each; isPasswordHash and passwordMatches both rest on it,
 * and passwordMatches then re-derives the key with derive and compares. hashPassword produces the
 * same form with a fresh salt and the fixed newHashIterations, so its output passes parse when the
 * salt meets the 16-byte floor.
 */
#include "PasswordHash.h"

#include "Crypto.h"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <optional>

namespace kvl::standin
{
namespace
{
    constexpr std::string_view scheme = "pbkdf2-sha256";
    constexpr int newHashIterations = 50000;
    // Upper bound on a stored count, so a hash can't make one check run for an unbounded time.
    constexpr int maximumIterations = 10000000;
    constexpr size_t keyLength = 32;

    struct ParsedHash
    {
        int iterations = 0;
        std::string salt;
        std::string key;
    };

    std::optional<ParsedHash> parse (std::string_view text)
    {
        std::array<std::string_view, 4> fields;

        // The first three fields must each end at a '$' and the last must have none, so "a$1$b"
        // (too few) and "a$1$b$c$d" (too many) both fail.
        for (size_t i = 0; i < fields.size(); ++i)
        {
            const auto end = text.find ('$');
            const auto last = i + 1 == fields.size();

            if ((end == std::string_view::npos) != last)
                return std::nullopt;

            fields[i] = text.substr (0, end);
            text = last ? std::string_view() : text.substr (end + 1);
        }

        ParsedHash parsed;
        const auto& count = fields[1];
        // from_chars must consume the whole field, so "50000x" or an empty count is rejected, as
        // is a leading "+" or space.
        const auto result = std::from_chars (count.data(), count.data() + count.size(), parsed.iterations);

        // The salt must decode to at least 16 bytes and the key to exactly keyLength (32) bytes;
        // fromHex failing on bad hex rejects the hash too.
        if (fields[0] != scheme || result.ec != std::errc() || result.ptr != count.data() + count.size()
            || parsed.iterations < 1 || parsed.iterations > maximumIterations
            || ! fromHex (fields[2], parsed.salt) || parsed.salt.size() < 16
            || ! fromHex (fields[3], parsed.key) || parsed.key.size() != keyLength)
            return std::nullopt;

        return parsed;
    }

    std::string derive (std::string_view password, const std::string& salt, int iterations)
    {
        // Zero-filled so the returned string always has keyLength bytes.
        std::array<unsigned char, keyLength> key {};
        PKCS5_PBKDF2_HMAC (password.data(),
                           static_cast<int> (password.size()),
                           reinterpret_cast<const unsigned char*> (salt.data()),
                           static_cast<int> (salt.size()),
                           iterations,
                           EVP_sha256(),
                           static_cast<int> (key.size()),
                           key.data());
        // Returns raw bytes, not hex, to compare with the decoded stored key.
        return std::string (reinterpret_cast<const char*> (key.data()), key.size());
    }
} // namespace

bool isPasswordHash (std::string_view hash)
{
    return parse (hash).has_value();
}

bool passwordMatches (std::string_view password, std::string_view hash)
{
    const auto parsed = parse (hash);
    // The key is only derived after parse succeeds, so a malformed hash costs no PBKDF2 work.
    return parsed && equalInConstantTime (derive (password, parsed->salt, parsed->iterations), parsed->key);
}

std::string hashPassword (std::string_view password)
{
    std::string salt;
    // randomHex gives hex text; fromHex turns it back into raw salt bytes, and the salt is
    // hex-encoded again in the result.
    fromHex (randomHex (16), salt);
    const auto key = derive (password, salt, newHashIterations);

    return std::string (scheme) + "$" + std::to_string (newHashIterations) + "$"
           + toHex (reinterpret_cast<const unsigned char*> (salt.data()), salt.size()) + "$"
           + toHex (reinterpret_cast<const unsigned char*> (key.data()), key.size());
}
} // namespace kvl::standin
