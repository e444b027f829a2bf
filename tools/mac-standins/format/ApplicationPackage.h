#pragma once

#include "tools/mac-standins/format/MacArchive.h"

/** Installer packages that carry one application bundle into "/Applications",
    its version written into the bundle and the bundle code-signed on the way. */
namespace kvl::macpkg
{
struct ApplicationPackageOptions
{
    /** The bundle folder, e.g. "KVL Software Center.app"; its name is the
        name it is installed under. It is read, never changed. */
    juce::File bundle;

    /** Written into the bundle's Contents/Info.plist as
        CFBundleShortVersionString and CFBundleVersion, and the package's
        version. */
    juce::String version;

    /** The package identifier; empty: "com.tavrin.pkg." and the bundle's
        name in lower case without spaces or extension. */
    juce::String identifier;

    /** Seed (64 hex) of the key that signs the package; empty: unsigned. */
    juce::String packageSeedHex;

    /** Seed (64 hex) of the key that code-signs the bundle; empty: the
        bundle carries no code signature (an earlier one is dropped, since
        the new version no longer matches it). */
    juce::String codeSigningSeedHex;
};

/** The package description: the bundle's tree under
    "Applications/<bundle name>", Info.plist versioned and sealed. The
    bundle must hold Contents/Info.plist (XML or binary; written back as
    XML) and no symbolic links. */
juce::Result describeApplicationPackage (const ApplicationPackageOptions& options, Description& description);

/** describeApplicationPackage, then writeArchive with packageSeedHex. */
juce::Result writeApplicationPackage (const ApplicationPackageOptions& options, const juce::File& target);
} // namespace kvl::macpkg
