/*
 * Writes a package's already-read payload under the emulated root, refusing one that names a
 * signer whose signature failed to verify.
 */
#include "tools/mac-standins/PackagePayload.h"

#include "platform/Locations.h"

namespace kvl::standin
{
juce::Result installPayload (const juce::File& package, const kvl::macpkg::Archive& archive)
{
    // A package with an empty signerKeyHex passes this check; only a signed package with a bad
    // signature is stopped here.
    if (archive.signerKeyHex.isNotEmpty() && ! archive.signatureValid)
        return juce::Result::fail ("The package's signature is not valid.");

    if (const auto unpacked = kvl::macpkg::unpackArchive (package, archive, kvl::platform::root(), false); unpacked.failed())
        return juce::Result::fail ("The Installer encountered an error: " + unpacked.getErrorMessage() + ".");

    return juce::Result::ok();
}
} // namespace kvl::standin
