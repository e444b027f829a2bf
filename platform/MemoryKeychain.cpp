/*
 * Keeps generic-password items in a vector under one mutex and matches a query by exact service
 * and account. Each operation first checks its own slot in failures, set by failWith, and returns
 * that status before touching any item. The slots start at zero, which is success, so nothing
 * fails until a test asks for it. addItem refuses a second item with the same name, so the vector
 * holds at most one match per query, though update and delete still go over every item.
 */
#include "platform/MemoryKeychain.h"

#include <algorithm>

namespace kvl::platform
{
namespace
{
    bool names (const GenericPasswordQuery& query, const GenericPasswordItem& item)
    {
        return item.name.service == query.service && item.name.account == query.account;
    }
} // namespace

void MemoryKeychain::failWith (Operation operation, KeychainStatus status)
{
    const std::scoped_lock guard (lock);
    failures[static_cast<size_t> (operation)] = status;
}

std::vector<GenericPasswordItem> MemoryKeychain::items() const
{
    const std::scoped_lock guard (lock);
    return stored;
}

// Takes no lock of its own: every caller already holds the lock, and std::mutex is not recursive,
// so locking again here would deadlock.
KeychainStatus MemoryKeychain::failureOf (Operation operation) const
{
    return failures[static_cast<size_t> (operation)];
}

KeychainStatus MemoryKeychain::updateItems (const GenericPasswordQuery& query, const juce::MemoryBlock& data)
{
    const std::scoped_lock guard (lock);

    if (const auto failure = failureOf (Operation::update); failure != keychainStatus::success)
        return failure;

    // The status stays itemNotFound unless some item matches; each match gets the new data while
    // its accessibility is kept.
    auto status = keychainStatus::itemNotFound;

    for (auto& item : stored)
    {
        if (names (query, item))
        {
            item.data = data;
            status = keychainStatus::success;
        }
    }

    return status;
}

KeychainStatus MemoryKeychain::addItem (const GenericPasswordItem& item)
{
    const std::scoped_lock guard (lock);

    if (const auto failure = failureOf (Operation::add); failure != keychainStatus::success)
        return failure;

    if (std::any_of (stored.begin(), stored.end(), [&] (const auto& existing)
                     { return names (item.name, existing); }))
        return keychainStatus::duplicateItem;

    stored.push_back (item);
    return keychainStatus::success;
}

KeychainStatus MemoryKeychain::copyItemData (const GenericPasswordQuery& query, juce::MemoryBlock& data)
{
    const std::scoped_lock guard (lock);

    if (const auto failure = failureOf (Operation::copy); failure != keychainStatus::success)
        return failure;

    const auto found = std::find_if (stored.begin(), stored.end(), [&] (const auto& item)
                                     { return names (query, item); });

    if (found == stored.end())
        return keychainStatus::itemNotFound;

    // The caller's block is assigned only here, so a failure or a miss leaves it as it was.
    data = found->data;
    return keychainStatus::success;
}

KeychainStatus MemoryKeychain::deleteItems (const GenericPasswordQuery& query)
{
    const std::scoped_lock guard (lock);

    if (const auto failure = failureOf (Operation::remove); failure != keychainStatus::success)
        return failure;

    const auto removed = std::erase_if (stored, [&] (const auto& item)
                                        { return names (query, item); });
    // erase_if returns how many items it removed, so zero removals means the query named nothing.
    return removed > 0 ? keychainStatus::success : keychainStatus::itemNotFound;
}
} // namespace kvl::platform
