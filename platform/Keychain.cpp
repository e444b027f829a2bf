#include "platform/Keychain.h"

#include "platform/SecretServiceKeychain.h"

#include <mutex>
#include <utility>

namespace kvl::platform
{
namespace
{
    // Worker threads ask for the keychain while a test may swap it, so the
    // choice lives behind one lock and callers keep their own reference.
    std::mutex& selectionLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::shared_ptr<Keychain>& selection()
    {
        static std::shared_ptr<Keychain> chosen;
        return chosen;
    }
} // namespace

std::shared_ptr<Keychain> keychain()
{
    const std::scoped_lock lock (selectionLock());

    if (selection() == nullptr)
        selection() = std::make_shared<SecretServiceKeychain>();

    return selection();
}

ScopedKeychainForTesting::ScopedKeychainForTesting (std::shared_ptr<Keychain> replacement)
{
    jassert (replacement != nullptr);

    const std::scoped_lock lock (selectionLock());
    previous = std::exchange (selection(), std::move (replacement));
}

ScopedKeychainForTesting::~ScopedKeychainForTesting()
{
    const std::scoped_lock lock (selectionLock());
    selection() = std::move (previous);
}

ScopedKeychainForTesting setKeychainForTesting (std::shared_ptr<Keychain> replacement)
{
    return ScopedKeychainForTesting (std::move (replacement));
}
} // namespace kvl::platform
