/*
 * Checks how the process-wide keychain is chosen: the Secret Service one by default, and the given
 * keychain while a guard from setKeychainForTesting lives. Guards nest, so ending the inner one
 * brings back the outer choice, and ending both brings back the default.
 */
#include "platform/MemoryKeychain.h"
#include "platform/SecretServiceKeychain.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using kvl::platform::keychain;
using kvl::platform::MemoryKeychain;

TEST (KeychainSelection, GuardsNestAndTheSecretServiceIsTheDefault)
{
    EXPECT_NE (dynamic_cast<kvl::platform::SecretServiceKeychain*> (keychain().get()), nullptr);

    const auto outer = std::make_shared<MemoryKeychain>();
    const auto inner = std::make_shared<MemoryKeychain>();

    {
        const auto outerGuard = kvl::platform::setKeychainForTesting (outer);
        EXPECT_EQ (keychain(), outer);

        {
            const auto innerGuard = kvl::platform::setKeychainForTesting (inner);
            EXPECT_EQ (keychain(), inner);
        }

        EXPECT_EQ (keychain(), outer);
    }

    EXPECT_NE (dynamic_cast<kvl::platform::SecretServiceKeychain*> (keychain().get()), nullptr);
}

TEST (KeychainSelection, WorkerThreadsSeeTheChosenKeychain)
{
    const auto memory = std::make_shared<MemoryKeychain>();
    const auto guard = kvl::platform::setKeychainForTesting (memory);

    // The worker starts after the guard is in place and is joined before the check, so seen is
    // written before it is read and the guard is still alive while the thread runs.
    std::shared_ptr<kvl::platform::Keychain> seen;
    std::thread worker ([&]
                        { seen = keychain(); });
    worker.join();

    EXPECT_EQ (seen, memory);
}
} // namespace
