#pragma once

#include <juce_core/juce_core.h>

/** The emulated Mac behind root(): its folder skeleton, the stand-ins for the
    macOS tools, and the state those stand-ins read.

    The stand-ins ("/usr/bin/hdiutil", "/usr/sbin/spctl", "/usr/bin/osascript",
    "/usr/sbin/installer", "/usr/bin/open", "/usr/libexec/PlistBuddy",
    "/usr/bin/codesign", "/bin/rm" and the Installer application) are programs of this project built into a tree that
    mirrors the Mac's; they find the root through KVL_PLATFORM_ROOT, which
    they inherit from the program. */
namespace kvl::platform
{
/** "/private/var/db/kvl-trust/installer-keys": one "<name>.pub" file per
    public key (64 hex characters) whose installer packages the
    Gatekeeper stand-in accepts. */
juce::File installerTrustFolder();

/** "/private/var/db/kvl-trust/codesign-keys": one "<name>.pub" file per
    public key (64 hex characters) whose code signatures the code-signing
    stand-in accepts. Kept apart from the installer keys: a key that may
    sign installer packages need not be one that signs applications. */
juce::File codeSigningTrustFolder();

/** "/private/var/db/kvl-standins": switches and records of the stand-ins
    (e.g. "osascript-prompt", "mounts/"). */
juce::File standInStateFolder();

/** Prepares root() as an emulated Mac:
    - creates the folder skeleton (Applications, Library/Audio/Plug-Ins/
      {Components,VST3}, private/tmp, the user's home with Library,
      Library/Audio/Plug-Ins/{Components,VST3} and Applications, bin,
      usr/bin, usr/sbin, usr/libexec, the trust and stand-in folders);
    - copies every file of standInsFolder (the build's stand-in tree, e.g.
      kvl::build::macStandInsDir) to the same place inside the root, keeping
      their permission bits, unless an equal file (permission bits, size and
      content) is already there; a tool that has not changed, in the build or
      in the root, since the last preparation is not read again (its stamps
      are kept in standInStateFolder()/"placed-tools"); a missing
      standInsFolder copies nothing;
    - adds each of trustedInstallerKeys (64 hex characters) to
      installerTrustFolder() and each of trustedCodeSigningKeys to
      codeSigningTrustFolder().
    Safe to call again on a prepared root. */
juce::Result prepareEmulatedRoot (const juce::File& standInsFolder,
                                  const juce::StringArray& trustedInstallerKeys,
                                  const juce::StringArray& trustedCodeSigningKeys = {});
} // namespace kvl::platform
