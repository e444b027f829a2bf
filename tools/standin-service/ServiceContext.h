#pragma once

#include "CodeChallenges.h"
#include "Fixtures.h"
#include "Packages.h"
#include "Sessions.h"
#include "TestFaults.h"

#include <atomic>
#include <string>

namespace kvl::standin
{
struct ServiceOptions
{
    juce::File stateFolder;
    juce::File fixturesFolder;
    int port = 0;
    bool testFaults = false;
};

/** Everything the request handlers share. Built once before the server
    starts; the stores inside guard themselves. */
struct ServiceContext
{
    explicit ServiceContext (const ServiceOptions& serviceOptions);

    const ServiceOptions options;
    Fixtures fixtures;
    SessionStore sessions;
    CodeChallenges challenges;
    PackageShelf packages;
    TestFaults faults;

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

    std::string apiUrl() const;
};
} // namespace kvl::standin
