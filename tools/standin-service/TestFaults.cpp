/*
 * Keeps per-scope test faults, clock offsets and string switches in one mutex-guarded map of
 * scopes, and converts fault kinds to and from their control names. Writers create a scope on
 * first use through scopeFor. Readers never create one and treat an absent scope as empty. take
 * hands out a path's fault and counts down its remaining uses, so a limited fault switches itself
 * off.
 */
#include "TestFaults.h"

#include <array>
#include <utility>

namespace kvl::standin
{
namespace
{
    // Bounds that no test suite reaches; they keep a runaway client from
    // growing the tables without end.
    constexpr size_t maximumScopes = 4096;
    constexpr size_t maximumFaultsPerScope = 256;

    // Both name lookups scan this table, so each kind's control name is defined once, here.
    constexpr std::array<std::pair<FaultKind, const char*>, 12> names { {
        { FaultKind::oversize, "oversize" },
        { FaultKind::stall, "stall" },
        { FaultKind::redirect, "redirect" },
        { FaultKind::empty500, "empty500" },
        { FaultKind::unauthorized, "unauthorized" },
        { FaultKind::page, "page" },
        { FaultKind::neverAnswer, "never_answer" },
        { FaultKind::stallAfter, "stall_after" },
        { FaultKind::dropAfter, "drop_after" },
        { FaultKind::ignoreRange, "ignore_range" },
        { FaultKind::wrongRange, "wrong_range" },
        { FaultKind::changeEtag, "change_etag" },
    } };
} // namespace

std::optional<FaultKind> faultKindNamed (const std::string& name)
{
    for (const auto& [kind, text] : names)
        if (name == text)
            return kind;

    return std::nullopt;
}

const char* nameOf (FaultKind kind)
{
    for (const auto& [candidate, text] : names)
        if (candidate == kind)
            return text;

    return "";
}

bool changesRouteAnswer (FaultKind kind)
{
    // The two body-cutting faults and the three download faults let the route answer; every other
    // kind answers in its place.
    return cutsBody (kind) || kind == FaultKind::ignoreRange || kind == FaultKind::wrongRange || kind == FaultKind::changeEtag;
}

bool cutsBody (FaultKind kind)
{
    return kind == FaultKind::stallAfter || kind == FaultKind::dropAfter;
}

bool isValidScopeName (const std::string& name)
{
    // Only these characters are allowed, so a scope name taken from a path cannot contain a slash
    // or a dot.
    return ! name.empty() && name.size() <= 64 && juce::String (name).containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-_");
}

TestFaults::Scope* TestFaults::scopeFor (const std::string& name)
{
    // A new scope is refused once 4096 exist, but an existing scope is always returned. operator[]
    // creates the scope on first use.
    if (scopes.count (name) == 0 && scopes.size() >= maximumScopes)
        return nullptr;

    return &scopes[name];
}

bool TestFaults::set (const std::string& scope, const std::string& path, const Fault& fault)
{
    const std::lock_guard guard (lock);
    auto* entry = scopeFor (scope);

    // Replacing the fault of a path already set is allowed even at the 256 limit; only a new path
    // is refused.
    if (entry == nullptr || (entry->faults.count (path) == 0 && entry->faults.size() >= maximumFaultsPerScope))
        return false;

    entry->faults[path] = fault;
    return true;
}

std::optional<Fault> TestFaults::take (const std::string& scope, const std::string& path)
{
    const std::lock_guard guard (lock);
    const auto found = scopes.find (scope);

    if (found == scopes.end())
        return std::nullopt;

    auto& faults = found->second.faults;
    const auto fault = faults.find (path);

    if (fault == faults.end())
        return std::nullopt;

    // The fault is copied before its count changes, so the caller sees the count from before this
    // use. With remaining 2, the first take returns 2 and leaves 1; the second returns 1 and
    // erases the entry. A remaining of -1 or 0 is never decremented, so that fault stays until
    // reset.
    const auto taken = fault->second;

    if (fault->second.remaining > 0 && --fault->second.remaining == 0)
        faults.erase (fault);

    return taken;
}

bool TestFaults::shiftClock (const std::string& scope, juce::int64 seconds)
{
    const std::lock_guard guard (lock);
    auto* entry = scopeFor (scope);

    if (entry == nullptr)
        return false;

    // Offsets add up: shifting by 60 and then by -30 leaves 30.
    entry->clockOffset += seconds;
    return true;
}

juce::int64 TestFaults::clockOffset (const std::string& scope) const
{
    const std::lock_guard guard (lock);
    const auto found = scopes.find (scope);
    return found != scopes.end() ? found->second.clockOffset : 0;
}

bool TestFaults::setSwitch (const std::string& scope, const std::string& name, const std::string& value)
{
    const std::lock_guard guard (lock);
    auto* entry = scopeFor (scope);

    // The limit check runs before the empty-value case and only refuses a name that is not yet
    // set.
    if (entry == nullptr || (entry->switches.count (name) == 0 && entry->switches.size() >= maximumFaultsPerScope))
        return false;

    if (value.empty())
        entry->switches.erase (name);
    else
        entry->switches[name] = value;

    return true;
}

std::string TestFaults::switchValue (const std::string& scope, const std::string& name) const
{
    const std::lock_guard guard (lock);
    const auto found = scopes.find (scope);

    if (found == scopes.end())
        return {};

    const auto value = found->second.switches.find (name);
    return value != found->second.switches.end() ? value->second : std::string();
}

void TestFaults::reset (const std::string& scope)
{
    const std::lock_guard guard (lock);
    // Drops the scope's faults, switches and clock offset together. Lookups then report no fault,
    // no switch and an offset of 0.
    scopes.erase (scope);
}

void TestFaults::resetAll()
{
    const std::lock_guard guard (lock);
    scopes.clear();
}
} // namespace kvl::standin
