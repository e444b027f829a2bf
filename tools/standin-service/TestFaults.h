#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

/** Faults, clock shifts and switches that tests turn on through /__control (only
    when the service was started with --test-faults).

    Tests of several programs share one running service, so switches belong
    to a scope: requests under "/__scope/<name>/..." are served as the path
    after the prefix, with that scope's faults and clock. The empty name is
    the unscoped service itself, for trying the program by hand. */
namespace kvl::standin
{
enum class FaultKind
{
    oversize, ///< 200 with a JSON object of exactly `bytes` bytes (1 MiB + 1 by default)
    stall, ///< headers announcing a body, then silence until the client gives up
    redirect, ///< 302 to another address
    empty500, ///< 500 with an empty body
    unauthorized, ///< 401 with a JSON error
    page, ///< 200 with an HTML page ("text/html; charset=utf-8")
    neverAnswer, ///< the request is read, then nothing at all is sent until the client gives up
    stallAfter, ///< the route's real answer, cut off after `bytes` body bytes, then silence
    dropAfter, ///< the route's real answer, cut off after `bytes` body bytes, then the connection ends
    ignoreRange, ///< package downloads: 200 with the whole file, whatever range was asked for
    wrongRange, ///< package downloads: a range request answered 206 with a range that starts elsewhere
    changeEtag ///< package downloads: a new validator, as if the file had been replaced
};

/** Whether the route still answers under the fault, which then only
    changes or cuts its answer; the other faults answer in its place. */
bool changesRouteAnswer (FaultKind kind);

/** Whether the fault takes a "bytes" count of body bytes. */
bool cutsBody (FaultKind kind);

std::optional<FaultKind> faultKindNamed (const std::string& name);
const char* nameOf (FaultKind kind);

struct Fault
{
    FaultKind kind = FaultKind::empty500;
    juce::int64 bytes = 1048577; ///< oversize: the body's size; stallAfter, dropAfter: body bytes sent before the cut
    int remaining = -1; ///< answers left before it switches itself off; -1: until reset
};

/** Lower-case letters, digits, "-" and "_", 1 to 64 characters. */
bool isValidScopeName (const std::string& name);

class TestFaults
{
public:
    /** False when the tables are full. */
    bool set (const std::string& scope, const std::string& path, const Fault& fault);

    /** The fault for the path in the scope, counting one use of it. */
    std::optional<Fault> take (const std::string& scope, const std::string& path);

    /** Moves the scope's clock forward (or back) by `seconds`; false when
        the tables are full. */
    bool shiftClock (const std::string& scope, juce::int64 seconds);

    juce::int64 clockOffset (const std::string& scope) const;

    /** Named switches of a scope ("update": the update channel's variant,
        "offer <product> <platform>": a package offered first); an empty
        value removes the switch. False when the tables are full. */
    bool setSwitch (const std::string& scope, const std::string& name, const std::string& value);

    /** The switch's value; empty when it is not set. */
    std::string switchValue (const std::string& scope, const std::string& name) const;

    void reset (const std::string& scope);
    void resetAll();

private:
    struct Scope
    {
        std::map<std::string, Fault> faults;
        std::map<std::string, std::string> switches;
        juce::int64 clockOffset = 0;
    };

    Scope* scopeFor (const std::string& name);

    mutable std::mutex lock;
    std::map<std::string, Scope> scopes;
};
} // namespace kvl::standin
