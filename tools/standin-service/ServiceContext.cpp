/*
 * Builds the shared request-handler state from the options, placing each store's file or folder
 * inside the state folder, and joins a request scope's site address with its API prefix.
 */
#include "ServiceContext.h"

#include "HttpAnswers.h"

namespace kvl::standin
{
namespace
{
    // Thirty days for a bearer session and ten minutes for a code challenge, both handed to their
    // stores below.
    constexpr juce::int64 sessionLifetimeSeconds = 30 * 24 * 60 * 60;
    constexpr juce::int64 codeLifetimeSeconds = 10 * 60;
} // namespace

ServiceContext::ServiceContext (const ServiceOptions& serviceOptions)
    : options (serviceOptions),
      sessions (options.stateFolder.getChildFile ("sessions.json"), sessionLifetimeSeconds),
      challenges (options.stateFolder.getChildFile ("outbox.jsonl"), codeLifetimeSeconds),
      packages (options.stateFolder.getChildFile ("packages")),
      updates (options.stateFolder.getChildFile ("updates"))
{
}

std::string RequestScope::apiUrl() const
{
    return siteUrl + apiPrefix;
}
} // namespace kvl::standin
