#pragma once

#include "platform/KeychainCodes.h"

#include <cstddef>
#include <string>

/** The Secret Service keychain's calls as its module exports them. The
    module holds every use of libsecret and GLib, so that those libraries are
    loaded on the first keychain call rather than at every start; it links no
    framework, and speaks to the program only in the plain types below.

    A secret crosses between the two sides without being copied on the way:
    the data to store is borrowed for the call, and the data read is handed
    to a receiver while the module still holds it, and wiped by libsecret
    once the receiver returns. */
namespace kvl::platform::secretservice
{
/** The module's file in the build's module folder, and its entry point. */
inline constexpr const char* moduleFile = "kvl-secret-service.so";
inline constexpr const char* entryName = "kvlSecretServiceCalls";

/** Names the generic-password items with this service and account. */
struct ItemName
{
    std::string service;
    std::string account;
};

/** The bytes of a secret, borrowed for one call. */
struct SecretBytes
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

/** Takes a copy of the secret read, given the context the caller passed. */
using SecretReceiver = void (void* context, SecretBytes secret);

/** The four keychain calls, with the behaviour SecretServiceKeychain
    documents. */
struct Calls
{
    KeychainStatus (*updateItems) (const ItemName& name, SecretBytes data);
    KeychainStatus (*addItem) (const ItemName& name, SecretBytes data, KeychainAccessibility accessibility);

    /** Calls receive once, and only on success. */
    KeychainStatus (*copyItemData) (const ItemName& name, SecretReceiver* receive, void* context);

    KeychainStatus (*deleteItems) (const ItemName& name);
};

/** The type of the entry point: the module's calls, which live as long as
    the process. */
using Entry = const Calls*();
} // namespace kvl::platform::secretservice
