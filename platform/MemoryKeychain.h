#pragma once

#include "platform/Keychain.h"

#include <array>
#include <mutex>
#include <vector>

namespace kvl::platform
{
/** A keychain held in memory, for tests: it behaves like the real one and
    can be told to fail any of its operations with a chosen status. */
class MemoryKeychain final : public Keychain
{
public:
    enum class Operation
    {
        update,
        add,
        copy,
        remove
    };

    /** From now on every call of the operation answers status without
        touching the items; success (0) makes it work again. */
    void failWith (Operation operation, KeychainStatus status);

    /** Every stored item, in the order they were added. */
    std::vector<GenericPasswordItem> items() const;

    KeychainStatus updateItems (const GenericPasswordQuery& query, const juce::MemoryBlock& data) override;
    KeychainStatus addItem (const GenericPasswordItem& item) override;
    KeychainStatus copyItemData (const GenericPasswordQuery& query, juce::MemoryBlock& data) override;
    KeychainStatus deleteItems (const GenericPasswordQuery& query) override;

private:
    KeychainStatus failureOf (Operation operation) const;

    mutable std::mutex lock;
    std::vector<GenericPasswordItem> stored;
    std::array<KeychainStatus, 4> failures {};
};
} // namespace kvl::platform
