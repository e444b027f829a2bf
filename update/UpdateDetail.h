#pragma once

#include "update/AppUpdater.h"

#include <vector>

/** Internal rules and helpers of the self-update, shared by its files and
    tested directly. */
namespace kvl::update::detail
{
//==============================================================================
// Channel

/** The channel's folder below the vendor site's root, and its manifest. */
inline constexpr const char* channelFolderPath = "/wp-content/uploads/kvl-center/updates/";
inline constexpr const char* manifestName = "stable.json";

/** The most the update check reads of a manifest. */
inline constexpr size_t maxManifestBytes = 131072;

//==============================================================================
// Failures

/** A failed result with a UTF-8 message. */
juce::Result failure (const char* utf8Message);

/** A failed check with a UTF-8 message. */
CheckResult checkFailure (const char* utf8Message);

//==============================================================================
// Manifest rules

/** Three or four dot-separated groups of one to four decimal digits. */
bool validVersion (const juce::String& text);

/** Exactly 64 characters of "0123456789abcdef". */
bool hex64 (const juce::String& text);

/** Strict standard Base64 (with "=" padding, nothing else tolerated) into
    bytes, refused when empty, when the text is longer than 2 * maxBytes + 32
    characters or when it decodes to more than maxBytes. */
bool decodeBase64 (const juce::String& text, std::vector<unsigned char>& bytes, size_t maxBytes);

/** Whether an installer or manifest may be fetched from url: https:// to one
    of the vendor's hosts, or, with allowLoopback, http(s):// to this machine. */
bool allowedUrl (const juce::String& url, bool allowLoopback);

/** The same rule against a given list of trusted host names (lower case,
    without port). */
bool allowedUrlForHosts (const juce::String& url, bool allowLoopback, const juce::StringArray& trustedHosts);

/** The path part of an absolute URL, without query; empty when there is none. */
juce::String urlPath (const juce::String& url);

/** The vendor hosts that installers may come from, lower case, without port. */
juce::StringArray vendorHosts();

//==============================================================================
// Installer

/** The installer's exact size and SHA-256 digest against the release. */
juce::Result verifyFile (const Release& release, const juce::File& file);

/** The private folder of one hand-off: in the per-user cache folder of this
    executable, named "kvl-center-update-" and a fresh random UUID. */
juce::File newPrivateUpdateFolder();

/** Where the hand-off script finds the macOS tools and the application. */
struct ResumeScriptTools
{
    juce::String open;
    juce::String plistBuddy;
    juce::String codesign;
    juce::String app;
};

/** The tools inside the platform root. */
ResumeScriptTools platformResumeScriptTools();

/** The POSIX shell script that opens the Installer on its first argument and
    relaunches the application once its second argument is the installed,
    validly signed version, trying passes times waitSeconds apart. */
juce::String resumeScript (const ResumeScriptTools& tools, int waitSeconds = 2, int passes = 900);

/** text as one single-quoted shell word. */
juce::String shellQuote (const juce::String& text);

//==============================================================================
// Child processes, started directly without a shell or a search path

/** Runs executable with arguments, its output discarded, and waits at most
    timeoutMs; true only when it started, ended in time and exited with 0.
    A process still running at the deadline is killed. */
bool runToSuccess (const juce::File& executable, const juce::StringArray& arguments, int timeoutMs);

/** Starts executable with arguments in a session of its own, so it outlives
    this program; false when it could not be started. */
bool startDetached (const juce::File& executable, const juce::StringArray& arguments);
} // namespace kvl::update::detail
