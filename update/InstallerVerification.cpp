#include "update/UpdateDetail.h"

#include "platform/Locations.h"

#include <sodium.h>

namespace kvl::update
{
using detail::failure;

namespace
{
    constexpr int readSize = 65536;
    constexpr int gatekeeperTimeoutMs = 30000;

    bool sameDigest (const juce::String& computedHex, const juce::String& signedHex)
    {
        constexpr size_t digestHexLength = crypto_hash_sha256_BYTES * 2;

        return signedHex.getNumBytesAsUTF8() == digestHexLength
               && sodium_memcmp (computedHex.toRawUTF8(), signedHex.toRawUTF8(), digestHexLength) == 0;
    }
} // namespace

namespace detail
{
    juce::Result verifyFile (const Release& release, const juce::File& file)
    {
        if (! file.existsAsFile() || file.getSize() != release.sizeBytes)
            return failure ("El instalador no tiene el tamaño firmado.");

        juce::FileInputStream input (file);

        if (! input.openedOk())
            return failure ("No se pudo leer el instalador.");

        crypto_hash_sha256_state state;
        crypto_hash_sha256_init (&state);
        std::vector<unsigned char> buffer (readSize);

        while (! input.isExhausted())
        {
            const auto count = input.read (buffer.data(), readSize);

            if (count <= 0)
                return failure ("Lectura del instalador incompleta.");

            crypto_hash_sha256_update (&state, buffer.data(), static_cast<unsigned long long> (count));
        }

        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final (&state, digest);

        char hex[crypto_hash_sha256_BYTES * 2 + 1];
        sodium_bin2hex (hex, sizeof (hex), digest, sizeof (digest));

        if (! sameDigest (hex, release.sha256))
            return failure ("El SHA-256 del instalador no coincide con el manifiesto firmado.");

        return juce::Result::ok();
    }
} // namespace detail

juce::Result verifyInstaller (const Release& release, const juce::File& file, bool runGatekeeper)
{
    if (sodium_init() < 0)
        return failure ("No se pudo iniciar la verificación criptográfica.");

    if (auto verified = detail::verifyFile (release, file); verified.failed())
        return verified;

    if (! runGatekeeper)
        return juce::Result::ok();

    const auto assessed = detail::runToSuccess (kvl::platform::spctlTool(),
                                                { "--assess", "--type", "install", file.getFullPathName() },
                                                gatekeeperTimeoutMs);

    return assessed ? juce::Result::ok()
                    : failure ("macOS no acepta la firma y notarización del instalador.");
}
} // namespace kvl::update
