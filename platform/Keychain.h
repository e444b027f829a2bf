#pragma once

#include "platform/KeychainCodes.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The user's store of secrets, reached through a small layer shaped like a
    keychain's item calls: update, add, copy-matching and delete on
    generic-password items named by service and account. Every call answers a
    status code numbered as a keychain numbers them, so callers can show and
    compare the same codes on every system.

    The program uses the Secret Service of the desktop session
    (SecretServiceKeychain); tests choose an in-memory keychain
    (MemoryKeychain) with setKeychainForTesting().
*/
namespace kvl::platform
{
/** Names generic-password items: those with this service and account. */
struct GenericPasswordQuery
{
    juce::String service;
    juce::String account;
};

/** One generic-password item with its data. */
struct GenericPasswordItem
{
    GenericPasswordQuery name;
    juce::MemoryBlock data;
    KeychainAccessibility accessibility = KeychainAccessibility::afterFirstUnlockThisDeviceOnly;
};

/** One keychain. All calls are synchronous and may be made from any thread. */
class Keychain
{
public:
    virtual ~Keychain() = default;

    /** Replaces the data of every item the query names, keeping their
        other attributes; itemNotFound when there is none. */
    virtual KeychainStatus updateItems (const GenericPasswordQuery& query, const juce::MemoryBlock& data) = 0;

    /** Creates the item; duplicateItem when one with its service and account exists. */
    virtual KeychainStatus addItem (const GenericPasswordItem& item) = 0;

    /** Copies the data of one item the query names into data; itemNotFound
        when there is none. data is left unchanged unless the call succeeds. */
    virtual KeychainStatus copyItemData (const GenericPasswordQuery& query, juce::MemoryBlock& data) = 0;

    /** Deletes every item the query names; itemNotFound when there is none. */
    virtual KeychainStatus deleteItems (const GenericPasswordQuery& query) = 0;
};

/** The keychain the program uses: the one set for testing, or else the
    Secret Service. Safe from any thread. */
std::shared_ptr<Keychain> keychain();

/** Makes a keychain the process-wide one while it lives, then restores the
    one before it. Guards nest; they must end in the reverse order of their
    creation, as scoped objects do. */
class [[nodiscard]] ScopedKeychainForTesting
{
public:
    explicit ScopedKeychainForTesting (std::shared_ptr<Keychain> replacement);
    ~ScopedKeychainForTesting();

private:
    std::shared_ptr<Keychain> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedKeychainForTesting)
    JUCE_DECLARE_NON_MOVEABLE (ScopedKeychainForTesting)
};

/** Uses the given keychain, typically a MemoryKeychain, for every caller in
    the process until the returned guard ends:
    @code
    auto memory = std::make_shared<kvl::platform::MemoryKeychain>();
    const auto guard = kvl::platform::setKeychainForTesting (memory);
    @endcode
*/
ScopedKeychainForTesting setKeychainForTesting (std::shared_ptr<Keychain> replacement);
} // namespace kvl::platform
