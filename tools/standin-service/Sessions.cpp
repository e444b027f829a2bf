/*
 * Keeps bearer sessions in a map keyed by the SHA-256 digest of each token, guarded by one mutex.
 * issue and revoke change the map, then prune it and rewrite the sessions file; accountFor only
 * reads it. load fills the map from an earlier run without pruning.
 */
#include "Sessions.h"

#include "Crypto.h"
#include "StateFolder.h"

#include <iostream>

namespace kvl::standin
{
namespace
{
    // Far more than a demo service sees; it only bounds what a client
    // signing in over and over can make the service keep.
    constexpr size_t maximumSessions = 10000;

    juce::int64 realNow()
    {
        return juce::Time::currentTimeMillis() / 1000;
    }

    // Anything that is not 64 lower-case hex characters is refused before hashing, so malformed
    // tokens never reach the map.
    bool isTokenShaped (const std::string& token)
    {
        return token.size() == 64 && isLowerHex (token);
    }
} // namespace

SessionStore::SessionStore (juce::File sessionsFile, juce::int64 lifetimeSeconds)
    : file (std::move (sessionsFile)),
      lifetime (lifetimeSeconds)
{
}

void SessionStore::load()
{
    const auto document = juce::JSON::parse (file.loadFileAsString());
    const std::lock_guard guard (lock);

    // A missing or unparsable file gives no array and leaves the map unchanged. Entries with a
    // malformed digest are skipped, and expired entries are kept until the next prune.
    if (const auto* array = document["sessions"].getArray())
        for (const auto& element : *array)
        {
            const auto digest = element["token_sha256"].toString().toStdString();

            if (digest.size() == 64 && isLowerHex (digest))
                sessions[digest] = { element["email"].toString().toStdString(), static_cast<juce::int64> (element["expires_at"]) };
        }
}

IssuedSession SessionStore::issue (const std::string& accountEmail, juce::int64 now)
{
    // Token and expiry are made before taking the lock. Only the token's digest goes into the map,
    // so the plain token exists only in the returned value.
    IssuedSession session { randomHex (32), now + lifetime };

    const std::lock_guard guard (lock);
    sessions[sha256Hex (session.token)] = { accountEmail, session.expiresAt };
    pruneAndSave();
    return session;
}

std::optional<std::string> SessionStore::accountFor (const std::string& token, juce::int64 now) const
{
    if (! isTokenShaped (token))
        return std::nullopt;

    const std::lock_guard guard (lock);
    const auto found = sessions.find (sha256Hex (token));

    // A session ends at expiresAt itself: with expiresAt 1000, now 999 is still valid and now 1000
    // is not.
    if (found == sessions.end() || now >= found->second.expiresAt)
        return std::nullopt;

    return found->second.email;
}

bool SessionStore::revoke (const std::string& token, juce::int64 now)
{
    if (! isTokenShaped (token))
        return false;

    const std::lock_guard guard (lock);
    const auto found = sessions.find (sha256Hex (token));

    // An expired token counts as not valid. revoke then reports false and leaves the entry for
    // pruning.
    if (found == sessions.end() || now >= found->second.expiresAt)
        return false;

    sessions.erase (found);
    pruneAndSave();
    return true;
}

void SessionStore::pruneAndSave()
{
    // Pruning follows the real clock: a test that moves its own clock
    // forward must not end the sessions other tests are using.
    const auto current = realNow();

    // Entries expiring at or before the real time are dropped, whatever scope clock was passed to
    // issue.
    for (auto it = sessions.begin(); it != sessions.end();)
        it = it->second.expiresAt <= current ? sessions.erase (it) : std::next (it);

    // Above the cap, the entry that expires first is removed, one per pass over the map. Ties go
    // to the first entry in digest order.
    while (sessions.size() > maximumSessions)
    {
        auto earliest = sessions.begin();

        for (auto it = sessions.begin(); it != sessions.end(); ++it)
            if (it->second.expiresAt < earliest->second.expiresAt)
                earliest = it;

        sessions.erase (earliest);
    }

    juce::Array<juce::var> entries;

    for (const auto& [digest, entry] : sessions)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("token_sha256", juce::String (digest));
        object->setProperty ("email", juce::String (entry.email));
        object->setProperty ("expires_at", entry.expiresAt);
        entries.add (juce::var (object.release()));
    }

    auto document = std::make_unique<juce::DynamicObject>();
    document->setProperty ("sessions", entries);

    const auto text = juce::JSON::toString (juce::var (document.release()));

    // A failed write is only reported. The in-memory change stays in effect, but a restart would
    // not see it.
    if (auto written = writeFileAtomically (file, text.toStdString(), 0600); written.failed())
        std::cerr << "kvl-standin-service: " << written.getErrorMessage() << std::endl;
}
} // namespace kvl::standin
