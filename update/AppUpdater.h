#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>

/** The program's self-update: the signed release manifest of the "stable"
    channel, the check that fetches and verifies it, and the download,
    verification and hand-off of the installer it describes. Every function
    blocks and is meant for a worker thread; none keeps state between calls. */
namespace kvl::update
{
/** The signed description of one release. */
struct Release
{
    juce::String version;
    juce::String url;
    juce::String sha256;
    juce::String filename;
    juce::int64 sizeBytes = 0;
};

/** The outcome of one update check. The release is only meaningful when
    result is a success. */
struct CheckResult
{
    juce::Result result { juce::Result::ok() };
    bool updateAvailable = false;
    Release release;
};

/** The manifest address of the "stable" channel on the vendor's site. */
juce::String manifestUrl();

/** How long an installer download may receive no byte before it fails:
    long enough for a congested line or a busy server to recover, short
    enough that a dead server does not hold the worker every job waits for. */
inline constexpr std::chrono::milliseconds installerStallLimit { 60000 };

/** Fetches the manifest at url and interprets it with parseSignedManifest.
    allowLoopback admits servers on this machine; the program passes false.
    cancelled (may be empty) is asked from a thread of its own while the
    manifest is fetched; once it returns true the fetch is abandoned, even
    when the server stalls, and the check fails as a connection or transfer
    failure. A server that sends no answer within 15 seconds, or nothing of
    the manifest for 15 seconds, fails the check, which never takes longer
    than 45 seconds. */
CheckResult check (const juce::String& url,
                   const juce::String& currentVersion,
                   const juce::String& publicKeyHex,
                   bool allowLoopback,
                   std::function<bool()> cancelled = {});

/** Verifies the manifest's Ed25519 signature with publicKeyHex (64
    lower-case hexadecimal characters), then reads the release it signs. */
CheckResult parseSignedManifest (const juce::String& text,
                                 const juce::String& currentVersion,
                                 const juce::String& publicKeyHex,
                                 bool allowLoopback);

/** Whether candidate is a newer version than current; false when either is
    not a valid version. */
bool newerVersion (const juce::String& candidate, const juce::String& current);

/** Where the release's installer is downloaded to: its signed file name
    inside the user's update folder, "~" and all taken as ordinary
    characters. */
juce::File installerFile (const Release& release);

/** Downloads the release's installer to file (whose name must be the
    release's filename) through a ".partial" sibling, bounded by the signed
    size, and verifies size and digest before moving it into place. An
    installer already at file is only replaced by a verified one.
    progress (may be empty) receives the fraction done. cancelled (may be
    empty) is asked between reads and from a thread of its own whether to
    stop, so it must be safe to call from any thread; once it returns true
    the download ends with "Descarga cancelada.", even when the server
    stalls. A download takes as long as it needs while bytes arrive; one
    that receives nothing for stallLimit fails as incomplete. */
juce::Result download (const Release& release,
                       const juce::File& file,
                       std::function<void (double)> progress,
                       std::function<bool()> cancelled,
                       bool allowLoopback,
                       std::chrono::milliseconds stallLimit = installerStallLimit);

/** Size and digest of file against the release, then, when runGatekeeper
    is set, the system's assessment of the package. */
juce::Result verifyInstaller (const Release& release, const juce::File& file, bool runGatekeeper);

/** Verifies the installer again (with the system's assessment) and starts
    the script that opens it in the Installer and relaunches the program
    once the new version is in place. Returns as soon as the script runs. */
juce::Result launchAuthorizedInstaller (const Release& release, const juce::File& file);
} // namespace kvl::update
