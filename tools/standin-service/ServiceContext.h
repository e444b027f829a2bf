#pragma once

#include "CodeChallenges.h"
#include "Fixtures.h"
#include "Packages.h"
#include "PlusGrants.h"
#include "PlusShelf.h"
#include "RequestLog.h"
#include "ServiceKeys.h"
#include "Sessions.h"
#include "TestFaults.h"
#include "UpdateChannel.h"

#include <atomic>
#include <optional>
#include <string>

namespace kvl::standin
{
struct ServiceOptions
{
    juce::File stateFolder;
    juce::File fixturesFolder;
    int port = 0;
    bool testFaults = false;

    /** The update channel's signing key (a build tree's private key file);
        empty: the channel is not published. */
    juce::File updateSigningKey;

    /** The program the update channel's installer carries; empty: a script. */
    juce::File applicationExecutable;

    /** Where the PLUS videos are, made there when missing. */
    juce::File plusMediaFolder;

    /** Also make and publish a PLUS video of about 100 MiB (benchmarks). */
    bool plusLargeVideo = false;
};

/** Everything the request handlers share. Built and prepared once before
    the server starts (keys, packages, the update channel); the stores inside
    guard themselves. */
struct ServiceContext
{
    explicit ServiceContext (const ServiceOptions& serviceOptions);

    const ServiceOptions options;
    Fixtures fixtures;
    SessionStore sessions;
    CodeChallenges challenges;
    ServiceKeys keys;
    PackageShelf packages;
    UpdateChannel updates;
    PlusShelf plusShelf;
    PlusGrants plusGrants;
    TestFaults faults;
    RequestLog requests;

    /** "https://127.0.0.1:<port>", known once the port is bound. */
    std::string origin;

    /** Set when the service shuts down, so that stalled answers end. */
    std::atomic<bool> stopping { false };
};

/** What one request sees of the service: the test scope it was made in,
    that scope's clock, and the addresses that lead back into the scope. */
struct RequestScope
{
    std::string name; ///< empty outside a test scope
    std::string siteUrl; ///< origin, plus "/__scope/<name>" inside a scope
    juce::int64 now = 0; ///< Unix seconds on the scope's clock

    /** The test fault that changes or cuts this request's answer, if any
        (the other faults answer before the route runs). */
    std::optional<Fault> fault;

    std::string apiUrl() const;
};
} // namespace kvl::standin
