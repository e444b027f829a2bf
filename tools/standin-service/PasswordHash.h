#pragma once

#include <string>
#include <string_view>

/** Password hashes as the account fixtures store them:

    pbkdf2-sha256$<iterations>$<salt, hex>$<derived key, hex>

    PBKDF2 with HMAC-SHA-256; the fixtures never hold a password itself. */
namespace kvl::standin
{
/** True when the text has the form above with a usable iteration count,
    a salt of at least 16 bytes and a 32-byte key. */
bool isPasswordHash (std::string_view hash);

/** True when the password derives the stored key; false for a malformed
    hash. */
bool passwordMatches (std::string_view password, std::string_view hash);

/** A new hash of the password with a fresh random salt. */
std::string hashPassword (std::string_view password);
} // namespace kvl::standin
