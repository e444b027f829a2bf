/*
 * Reads, writes and deletes one Keychain generic-password item per account, under the service name
 * from the build settings. save updates an existing item and adds one only when the update finds
 * none. read and erase treat a missing item as success through statusResult, so callers see a
 * failure only for other Keychain statuses.
 */
#include "service/SecureStore.h"

#include "platform/Keychain.h"
#include "platform/UntrustedJson.h"

#include <kvl/BuildSettings.h>

namespace kvl
{
namespace
{
    platform::GenericPasswordQuery queryFor (const juce::String& account)
    {
        return { juce::String::fromUTF8 (build::keychainService), account };
    }

    juce::Result statusResult (platform::KeychainStatus status)
    {
        // itemNotFound counts as success, which makes erase of a missing item and read of a
        // missing item succeed.
        if (status == platform::keychainStatus::success || status == platform::keychainStatus::itemNotFound)
            return juce::Result::ok();

        return juce::Result::fail ("Keychain: " + juce::String (status));
    }
} // namespace

juce::Result SecureStore::save (const juce::String& text) const
{
    const auto keychain = platform::keychain();
    const platform::GenericPasswordItem item { queryFor (account),
                                               juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()),
                                               platform::KeychainAccessibility::afterFirstUnlockThisDeviceOnly };

    // Only itemNotFound from the update leads to the add; any other failure is returned as it is.
    auto status = keychain->updateItems (item.name, item.data);

    if (status == platform::keychainStatus::itemNotFound)
        status = keychain->addItem (item);

    return statusResult (status);
}

juce::Result SecureStore::read (juce::String& text) const
{
    // Cleared first, so a missing item yields empty text together with success.
    text.clear();

    juce::MemoryBlock data;
    const auto status = platform::keychain()->copyItemData (queryFor (account), data);

    // Another program may have written the item: its bytes need not be text.
    if (status == platform::keychainStatus::success && ! platform::textFromUtf8 (data.getData(), data.getSize(), text))
        return juce::Result::fail (juce::CharPointer_UTF8 ("Keychain: la sesión guardada no es texto UTF-8 válido."));

    return statusResult (status);
}

juce::Result SecureStore::erase() const
{
    return statusResult (platform::keychain()->deleteItems (queryFor (account)));
}
} // namespace kvl
