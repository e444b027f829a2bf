#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The vendor's update channel where this build's settings put it, for
    tests of the program's self-update. */
namespace kvl::test::updateui
{
/** Why this build cannot serve its own update channel in a test (the vendor
    site host is not on this machine, or no private update-signing key
    of the build tree is known), or empty when it can. */
juce::String channelUnavailableReason();

/** The address of an installer on the channel, e.g.
    "https://127.0.0.1:48443/downloads/KVL-Software-Center-9.0.0.pkg". */
juce::String installerUrl (const juce::String& filename);

/** An HTTPS server on the vendor site host and port of the build settings
    (the test certificate authority's certificate; trust it through
    SSL_CERT_FILE = authority()). It serves the "stable" manifest, signed
    with the build tree's private update-signing key, and the installer
    that manifest describes at installerUrl(). Nothing is published until
    publish() is called: the manifest address answers 404. Only this
    process trusts the authority, so a program of another test that
    reaches the port fails its handshake and is never counted or held. */
class UpdateChannel
{
public:
    UpdateChannel();
    ~UpdateChannel();

    /** Empty once the server listens, otherwise why it does not. */
    juce::String failure() const;

    /** The certificate authority that signed the server's certificate. */
    juce::File authority() const;

    /** Publishes version with installer as its installer package, named
        "KVL-Software-Center-<version>.pkg"; with signedByBuildKey false the
        manifest is signed by a key of its own that the program does not
        trust. The installer served is installer until serveInstaller(). */
    void publish (const juce::String& version, const juce::MemoryBlock& installer, bool signedByBuildKey = true);

    /** The manifest address answers status with no document. */
    void answerManifest (int status);

    /** Serves bytes at the published installer's address in place of the
        installer the manifest describes. */
    void serveInstaller (const juce::MemoryBlock& bytes);

    /** Answers for the manifest wait until release(). */
    void holdManifest();

    /** Answers for the installer send their first half, then wait until
        release() before sending the rest. */
    void holdInstallerHalfway();

    /** Answers for the installer send pieceBytes at a time, pausing pauseMs
        before each piece. */
    void trickleInstaller (int pieceBytes, int pauseMs);

    /** Lets every held answer go on, now and from now on. */
    void release();

    int manifestRequests() const;
    int installerRequests() const;

private:
    struct Server;
    std::unique_ptr<Server> server;

    JUCE_DECLARE_NON_COPYABLE (UpdateChannel)
};
} // namespace kvl::test::updateui
