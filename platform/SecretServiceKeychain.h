#pragma once

#include "platform/Keychain.h"

namespace kvl::platform
{
/** The keychain of the desktop session: the Secret Service on the session
    bus, reached synchronously through libsecret in a module of its own
    that the first call loads (platform/secretservice). Items go into the
    default collection. A locked collection is unlocked the way the desktop
    asks for it, except on delete, which never asks and answers
    interactionNotAllowed while an item it names is locked; without a
    reachable Secret Service, or without the module, every call answers
    notAvailable. Nothing is ever kept anywhere else, and no secret is
    logged. */
class SecretServiceKeychain final : public Keychain
{
public:
    KeychainStatus updateItems (const GenericPasswordQuery& query, const juce::MemoryBlock& data) override;
    KeychainStatus addItem (const GenericPasswordItem& item) override;
    KeychainStatus copyItemData (const GenericPasswordQuery& query, juce::MemoryBlock& data) override;
    KeychainStatus deleteItems (const GenericPasswordQuery& query) override;
};
} // namespace kvl::platform
