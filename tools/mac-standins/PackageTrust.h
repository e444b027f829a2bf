#pragma once

#include "tools/mac-standins/format/MacArchive.h"

/** The Gatekeeper rule for installer packages, shared by the assessment tool
    and the Installer application. */
namespace kvl::standin
{
struct PackageAssessment
{
    bool accepted = false;

    /** Why a package is rejected: "no usable signature (...)", "not an
        installer package", "no usable signature", "invalid signature",
        "untrusted signer <key>". */
    juce::String reason;

    /** The package as read (valid once the read succeeded). */
    kvl::macpkg::Archive archive;
};

/** Accepts one of our installer packages with a valid signature by a key of
    the emulated root's installer trust folder. */
PackageAssessment assessInstallerPackage (const juce::File& package);
} // namespace kvl::standin
