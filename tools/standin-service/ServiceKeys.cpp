/*
 * Loads the installer and code-signing keys from seed files in the state folder, making and saving
 * a new seed whenever reading one fails. It then rewrites each public key file so that it matches
 * the seed in use.
 */
#include "ServiceKeys.h"

#include "StateFolder.h"

namespace kvl::standin
{
namespace
{
    juce::Result prepareKey (const juce::File& stateFolder, const char* name, macpkg::SigningKey& key)
    {
        const auto seedFile = stateFolder.getChildFile (juce::String (name) + ".seed");

        // Any read failure, whether the file is missing or malformed, leads to a fresh key, so a
        // damaged seed is replaced by a new one.
        if (macpkg::readSigningKeyFile (seedFile, key).failed())
        {
            key = macpkg::generateSigningKey();

            if (key.seedHex.isEmpty())
                return juce::Result::fail ("cannot make the " + juce::String (name));

            // Owner-only mode, because the seed is the private half.
            if (auto written = writeFileAtomically (seedFile, (key.seedHex + "\n").toStdString(), 0600); written.failed())
                return written;
        }

        return writeFileAtomically (stateFolder.getChildFile (juce::String (name) + ".pub"), (key.publicKeyHex + "\n").toStdString());
    }
} // namespace

juce::Result prepareServiceKeys (const juce::File& stateFolder, ServiceKeys& keys)
{
    if (auto installer = prepareKey (stateFolder, "installer-key", keys.installer); installer.failed())
        return installer;

    return prepareKey (stateFolder, "codesign-key", keys.codeSigning);
}
} // namespace kvl::standin
