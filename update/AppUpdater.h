#pragma once

#include <juce_core/juce_core.h>

#include <functional>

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

    /** The outcome of one update check. */
    struct CheckResult
    {
        juce::Result result { juce::Result::ok() };
        bool updateAvailable = false;
        Release release;
    };

    /** The manifest address of the "stable" channel on the vendor's site. */
    juce::String manifestUrl();

    CheckResult check (const juce::String& url,
                       const juce::String& currentVersion,
                       const juce::String& publicKeyHex,
                       bool allowLoopback);

    CheckResult parseSignedManifest (const juce::String& text,
                                     const juce::String& currentVersion,
                                     const juce::String& publicKeyHex,
                                     bool allowLoopback);

    bool newerVersion (const juce::String& candidate, const juce::String& current);

    juce::Result download (const Release& release,
                           const juce::File& file,
                           std::function<void (double)> progress,
                           std::function<bool()> cancelled,
                           bool allowLoopback);

    juce::Result verifyInstaller (const Release& release, const juce::File& file, bool runGatekeeper);

    juce::Result launchAuthorizedInstaller (const Release& release, const juce::File& file);
}
