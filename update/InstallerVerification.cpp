/*
 * Checks a downloaded installer against a signed release: verifyFile compares its exact size and
 * SHA-256 digest, and verifyInstaller runs that check after starting libsodium and, when asked,
 * also has the macOS spctl tool assess the package as an installer. The hand-off calls
 * verifyInstaller with the assessment on, and the download calls verifyFile alone on its partial
 * file.
 */
#include "update/UpdateDetail.h"

#include "platform/Locations.h"
#include "platform/Sha256.h"

#include <sodium.h>

namespace kvl::update
{
using detail::failure;

namespace
{
    constexpr int gatekeeperTimeoutMs = 30000;

    // Both texts must be exactly twice the digest's byte count long before any bytes are compared,
    // and sodium_memcmp takes the same time wherever they differ. Case matters here; the manifest
    // side is lower-cased when it is parsed.
    bool sameDigest (const juce::String& computedHex, const juce::String& signedHex)
    {
        constexpr size_t digestHexLength = std::tuple_size_v<platform::Sha256Digest> * 2;

        return computedHex.getNumBytesAsUTF8() == digestHexLength && signedHex.getNumBytesAsUTF8() == digestHexLength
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

        // Reads at most the signed size, and an empty result is treated as an incomplete read.
        const auto digest = platform::sha256Of (input, release.sizeBytes);

        if (! digest.has_value())
            return failure ("Lectura del instalador incompleta.");

        // A file that grew since its size was checked is not the signed one.
        if (! input.isExhausted())
            return failure ("El instalador no tiene el tamaño firmado.");

        const auto hex = platform::hexOf (*digest);

        if (! sameDigest (hex, release.sha256))
            return failure ("El SHA-256 del instalador no coincide con el manifiesto firmado.");

        return juce::Result::ok();
    }
} // namespace detail

juce::Result verifyInstaller (const Release& release, const juce::File& file, bool runGatekeeper)
{
    // sodium_init must succeed before sodium_memcmp is used. It returns 1, not an error, when
    // libsodium is already started, so repeated checks are fine.
    if (sodium_init() < 0)
        return failure ("No se pudo iniciar la verificación criptográfica.");

    if (auto verified = detail::verifyFile (release, file); verified.failed())
        return verified;

    if (! runGatekeeper)
        return juce::Result::ok();

    // runToSuccess kills spctl if it has not finished within 30 seconds, and that counts as a
    // rejection.
    const auto assessed = detail::runToSuccess (kvl::platform::spctlTool(),
                                                { "--assess", "--type", "install", file.getFullPathName() },
                                                gatekeeperTimeoutMs);

    return assessed ? juce::Result::ok()
                    : failure ("macOS no acepta la firma y notarización del instalador.");
}
} // namespace kvl::update
