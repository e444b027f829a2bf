/*
 * Strict format checks for manifest fields: lower-case hex digests, with upper case refused, and
 * Base64 blobs decoded by libsodium.
 */
#include "update/UpdateDetail.h"

#include <sodium.h>

namespace kvl::update::detail
{
bool hex64 (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

bool decodeBase64 (const juce::String& text, std::vector<unsigned char>& bytes, size_t maxBytes)
{
    bytes.clear();
    const auto length = text.getNumBytesAsUTF8();

    // Too long a text is refused before any decoding work.
    if (length == 0 || length > 2 * maxBytes + 32)
        return false;

    std::vector<unsigned char> decoded (maxBytes);
    const auto* encoded = text.toRawUTF8();
    size_t decodedLength = 0;
    const char* end = nullptr;

    // With no ignored characters and end required to reach the text's end, stray characters are
    // refused. With maxBytes 64, an 88-character signature is within the 160-character limit.
    if (sodium_base642bin (decoded.data(), decoded.size(), encoded, length, nullptr, &decodedLength, &end, sodium_base64_VARIANT_ORIGINAL) != 0
        || end != encoded + length)
        return false;

    decoded.resize (decodedLength);
    bytes = std::move (decoded);
    return true;
}

} // namespace kvl::update::detail
