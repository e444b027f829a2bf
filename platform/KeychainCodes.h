#pragma once

#include <cstdint>

/** The plain values a keychain call speaks in: its status codes and the
    accessibility of an item. They use no framework type, so the Secret
    Service module, which links no framework, answers in the same codes. */
namespace kvl::platform
{
using KeychainStatus = std::int32_t;

/** The status codes the backends answer. */
namespace keychainStatus
{
    inline constexpr KeychainStatus success = 0;

    /** The user dismissed the request to unlock the keychain. */
    inline constexpr KeychainStatus userCanceled = -128;

    /** The keychain answered in a way no status describes. */
    inline constexpr KeychainStatus internalComponent = -2070;

    /** No keychain is reachable (no session bus, no Secret Service). */
    inline constexpr KeychainStatus notAvailable = -25291;

    /** An item with this service and account exists already. */
    inline constexpr KeychainStatus duplicateItem = -25299;

    /** No item matches. */
    inline constexpr KeychainStatus itemNotFound = -25300;

    /** The keychain is locked and could not be unlocked. */
    inline constexpr KeychainStatus interactionNotAllowed = -25308;
} // namespace keychainStatus

/** When an item's data may be read. It is recorded when the item is created
    and later updates of the data keep it. */
enum class KeychainAccessibility
{
    whenUnlocked,
    afterFirstUnlockThisDeviceOnly
};
} // namespace kvl::platform
