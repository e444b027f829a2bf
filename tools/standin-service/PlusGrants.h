#pragma once

#include "PlusShelf.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

/** The media grants the PLUS access endpoint hands out, and how often each
    test scope asked for grants and media ranges (tests read the counts). */
namespace kvl::standin
{
struct PlusGrant
{
    std::string scope;
    juce::File file; ///< the video or the thumbnail
    std::string contentType; ///< "video/mp4" or "image/jpeg"
    juce::int64 size = 0; ///< the size the grant states
    juce::int64 expiresAt = 0; ///< on the scope's clock
};

struct PlusCounts
{
    int accessRequests = 0;
    int mediaRequests = 0;
};

class PlusGrants
{
public:
    /** A new grant; its token (64 hexadecimal characters). */
    std::string issue (const PlusGrant& grant, juce::int64 now);

    /** The grant of a token issued in this scope, expired or not. */
    std::optional<PlusGrant> find (const std::string& token, const std::string& scope) const;

    /** Makes every grant of the scope expired from `now` on. */
    void expireAll (const std::string& scope, juce::int64 now);

    void countAccess (const std::string& scope);
    void countMedia (const std::string& scope);
    PlusCounts counts (const std::string& scope) const;

private:
    /** Forgets the scope's grants long expired on its clock (`now`). */
    void prune (const std::string& scope, juce::int64 now);

    mutable std::mutex lock;
    std::map<std::string, PlusGrant> grants; ///< by token digest
    std::map<std::string, PlusCounts> countsByScope;
};
} // namespace kvl::standin
