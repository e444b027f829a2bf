#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

/** Bearer sessions: random 64-character tokens with an expiry. Only SHA-256
    digests of the tokens are kept, in memory and in "sessions.json" of the
    state folder, so a restarted service still knows the sessions it issued
    and nothing on disk can be replayed as a token. */
namespace kvl::standin
{
struct IssuedSession
{
    std::string token;
    juce::int64 expiresAt = 0; ///< Unix seconds
};

class SessionStore
{
public:
    SessionStore (juce::File file, juce::int64 lifetimeSeconds);

    /** Reads the sessions persisted by an earlier run. */
    void load();

    /** A new session for the account (its e-mail), valid from `now` for
        the store's lifetime. */
    IssuedSession issue (const std::string& accountEmail, juce::int64 now);

    /** The account e-mail of a token that is valid at `now`. */
    std::optional<std::string> accountFor (const std::string& token, juce::int64 now) const;

    /** Ends the session; false when the token was not valid at `now`. */
    bool revoke (const std::string& token, juce::int64 now);

private:
    struct Entry
    {
        std::string email;
        juce::int64 expiresAt = 0;
    };

    void pruneAndSave();

    const juce::File file;
    const juce::int64 lifetime;
    mutable std::mutex lock;
    std::map<std::string, Entry> sessions; ///< by token digest
};
} // namespace kvl::standin
