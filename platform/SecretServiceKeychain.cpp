#include "platform/SecretServiceKeychain.h"

#include "platform/LoadableModule.h"
#include "platform/secretservice/SecretServiceCalls.h"

namespace kvl::platform
{
namespace
{
    namespace module = secretservice;

    /** The module's calls, loaded on the first keychain call; null when the
        module cannot be loaded. */
    const module::Calls* moduleCalls()
    {
        static const auto* const calls = []() -> const module::Calls*
        {
            auto* entry = moduleFunction<module::Entry> (module::moduleFile, module::entryName);
            return entry != nullptr ? entry() : nullptr;
        }();

        return calls;
    }

    module::ItemName nameOf (const GenericPasswordQuery& query)
    {
        return { query.service.toStdString(), query.account.toStdString() };
    }

    /** Borrows the block's bytes for one call. */
    module::SecretBytes bytesOf (const juce::MemoryBlock& data)
    {
        return { static_cast<const unsigned char*> (data.getData()), data.getSize() };
    }
} // namespace

// Without its module the keychain is as unreachable as without a Secret
// Service, and says so the same way.

KeychainStatus SecretServiceKeychain::updateItems (const GenericPasswordQuery& query, const juce::MemoryBlock& data)
{
    const auto* calls = moduleCalls();
    return calls != nullptr ? calls->updateItems (nameOf (query), bytesOf (data)) : keychainStatus::notAvailable;
}

KeychainStatus SecretServiceKeychain::addItem (const GenericPasswordItem& item)
{
    const auto* calls = moduleCalls();
    return calls != nullptr ? calls->addItem (nameOf (item.name), bytesOf (item.data), item.accessibility) : keychainStatus::notAvailable;
}

KeychainStatus SecretServiceKeychain::copyItemData (const GenericPasswordQuery& query, juce::MemoryBlock& data)
{
    const auto* calls = moduleCalls();

    if (calls == nullptr)
        return keychainStatus::notAvailable;

    // The secret goes straight from the module's buffer into data.
    const auto receive = [] (void* context, module::SecretBytes secret)
    { static_cast<juce::MemoryBlock*> (context)->replaceAll (secret.data, secret.size); };

    return calls->copyItemData (nameOf (query), receive, &data);
}

KeychainStatus SecretServiceKeychain::deleteItems (const GenericPasswordQuery& query)
{
    const auto* calls = moduleCalls();
    return calls != nullptr ? calls->deleteItems (nameOf (query)) : keychainStatus::notAvailable;
}
} // namespace kvl::platform
