/*
 * Decides whether an installer package may be installed: it reads the package into the
 * assessment's own archive, then runs its checks in a fixed order and keeps the first failure as
 * the reason.
 */
#include "tools/mac-standins/PackageTrust.h"

#include "platform/EmulatedRoot.h"
#include "tools/mac-standins/format/SigningKeys.h"

namespace kvl::standin
{
PackageAssessment assessInstallerPackage (const juce::File& package)
{
    PackageAssessment assessment;
    auto& archive = assessment.archive;

    // Each branch runs only if every earlier one passed, so accepted becomes true only for a
    // package that was read, is of installer kind, names a signer, verifies, and whose key is
    // listed in the installer trust folder.
    if (const auto read = kvl::macpkg::readArchive (package, archive); read.failed())
        assessment.reason = "no usable signature (" + read.getErrorMessage() + ")";
    else if (archive.kind != kvl::macpkg::Kind::installerPackage)
        assessment.reason = "not an installer package";
    else if (archive.signerKeyHex.isEmpty())
        assessment.reason = "no usable signature";
    else if (! archive.signatureValid)
        assessment.reason = "invalid signature";
    else if (! kvl::macpkg::trustedKeysIn (kvl::platform::installerTrustFolder()).contains (archive.signerKeyHex))
        assessment.reason = "untrusted signer " + archive.signerKeyHex;
    else
        assessment.accepted = true;

    return assessment;
}
} // namespace kvl::standin
