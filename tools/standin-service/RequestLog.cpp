/*
 * Keeps, under one mutex, a bounded list of request records per scope. `add` appends a record and
 * hands back the shared pointer so the caller can go on counting its bytes. `of` copies the
 * scope's pointers out, oldest first, and `reset` or `resetAll` forget one scope or all of them.
 */
#include "RequestLog.h"

namespace kvl::standin
{
namespace
{
    // As many scopes as the fault tables hold: a runaway client cannot grow
    // the log without end.
    constexpr size_t maximumScopes = 4096;
} // namespace

std::shared_ptr<RequestRecord> RequestLog::add (const std::string& scope,
                                                const std::string& method,
                                                const std::string& path,
                                                std::optional<std::string> range,
                                                int status)
{
    auto entry = std::make_shared<RequestRecord>();
    entry->method = method;
    entry->path = path;
    entry->range = std::move (range);
    entry->status = status;

    const std::lock_guard guard (lock);

    // A scope already known is always accepted; a new scope is refused once 4096 scopes exist.
    if (scopes.count (scope) == 0 && scopes.size() >= maximumScopes)
        return nullptr;

    auto& kept = scopes[scope];
    kept.push_back (entry);

    // The 201st record drops the oldest, while any caller holding that record's pointer keeps it
    // alive.
    if (kept.size() > keptPerScope)
        kept.pop_front();

    return entry;
}

std::vector<std::shared_ptr<const RequestRecord>> RequestLog::of (const std::string& scope) const
{
    const std::lock_guard guard (lock);
    const auto found = scopes.find (scope);

    if (found == scopes.end())
        return {};

    return { found->second.begin(), found->second.end() };
}

void RequestLog::reset (const std::string& scope)
{
    const std::lock_guard guard (lock);
    scopes.erase (scope);
}

void RequestLog::resetAll()
{
    const std::lock_guard guard (lock);
    scopes.clear();
}
} // namespace kvl::standin
