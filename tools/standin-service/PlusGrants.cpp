#include "PlusGrants.h"

#include "Crypto.h"

#include <algorithm>

namespace kvl::standin
{
namespace
{
    // Expired grants are kept a while, so that a late read is told that its
    // grant expired rather than that it never existed.
    constexpr juce::int64 keepExpiredSeconds = 3600;

    // Bounds the tables whatever a client does.
    constexpr size_t largestGrantTable = 100000;
    constexpr size_t largestCountTable = 10000;
} // namespace

std::string PlusGrants::issue (const PlusGrant& grant, juce::int64 now)
{
    const auto token = randomHex (32);

    const std::lock_guard hold (lock);
    prune (grant.scope, now);
    grants[sha256Hex (token)] = grant;
    return token;
}

std::optional<PlusGrant> PlusGrants::find (const std::string& token, const std::string& scope) const
{
    const std::lock_guard hold (lock);
    const auto found = grants.find (sha256Hex (token));

    if (found == grants.end() || found->second.scope != scope)
        return std::nullopt;

    return found->second;
}

void PlusGrants::expireAll (const std::string& scope, juce::int64 now)
{
    const std::lock_guard hold (lock);

    for (auto& [digest, grant] : grants)
        if (grant.scope == scope)
            grant.expiresAt = std::min (grant.expiresAt, now);
}

void PlusGrants::countAccess (const std::string& scope)
{
    const std::lock_guard hold (lock);

    if (countsByScope.size() < largestCountTable || countsByScope.count (scope) != 0)
        ++countsByScope[scope].accessRequests;
}

void PlusGrants::countMedia (const std::string& scope)
{
    const std::lock_guard hold (lock);

    if (countsByScope.size() < largestCountTable || countsByScope.count (scope) != 0)
        ++countsByScope[scope].mediaRequests;
}

PlusCounts PlusGrants::counts (const std::string& scope) const
{
    const std::lock_guard hold (lock);
    const auto found = countsByScope.find (scope);
    return found != countsByScope.end() ? found->second : PlusCounts();
}

void PlusGrants::prune (const std::string& scope, juce::int64 now)
{
    // Each scope has a clock of its own: a scope whose clock was moved on
    // must not age the grants of the others.
    for (auto i = grants.begin(); i != grants.end();)
        i = i->second.scope == scope && i->second.expiresAt + keepExpiredSeconds < now ? grants.erase (i) : std::next (i);

    while (grants.size() >= largestGrantTable)
        grants.erase (grants.begin());
}
} // namespace kvl::standin
