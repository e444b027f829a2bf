/*
 * Hands out one-time sign-in codes. start stores a challenge under a random id, with an
 * eight-digit code only for a known account, and appends that code as one JSON line to the outbox
 * file. verify consumes the challenge by id and reports whether the code was right and in time.
 * Both share the challenges map, guarded by lock; prune, run inside start, bounds it by expiry,
 * per account and overall. Sending and logging happen after the lock is released.
 */
#include "CodeChallenges.h"

#include "Crypto.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

namespace kvl::standin
{
namespace
{
    constexpr size_t maximumPending = 10000;
    constexpr size_t maximumPendingPerAccount = 5;

    juce::var outboxEntry (const std::string& challengeId, const std::string& email, const std::string& code, juce::int64 sentAt)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("sent_at", sentAt);
        entry->setProperty ("to", juce::String (email));
        entry->setProperty ("challenge_id", juce::String (challengeId));
        entry->setProperty ("code", juce::String (code));
        entry->setProperty ("subject", juce::String::fromUTF8 ("Tu código de acceso TAVRIN"));
        entry->setProperty ("text", juce::String::fromUTF8 ("Tu código de acceso es ") + juce::String (code) + ". Caduca en 10 minutos.");
        return juce::var (entry.release());
    }
} // namespace

CodeChallenges::CodeChallenges (juce::File outboxFile, juce::int64 lifetimeSeconds)
    : outbox (std::move (outboxFile)),
      lifetime (lifetimeSeconds)
{
}

std::optional<std::string> CodeChallenges::start (const std::string& requestedEmail, const std::string& accountEmail, juce::int64 now)
{
    auto challengeId = randomHex (16);
    // An unknown address gets an empty code, which verify never accepts, so such a challenge can
    // only expire or fail.
    Challenge challenge { accountEmail, accountEmail.empty() ? std::string() : randomDigits (8), now, now + lifetime };

    {
        const std::lock_guard guard (lock);
        prune (accountEmail);

        // The overall bound is checked after pruning, so expired challenges never count toward it.
        if (challenges.size() >= maximumPending)
            return std::nullopt;

        challenges[challengeId] = challenge;
    }

    if (accountEmail.empty())
        std::cout << "[standin] no account for " << juce::String (requestedEmail).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@.+-_")
                  << ": no code sent" << std::endl;
    else
        send (challengeId, challenge);

    return challengeId;
}

CodeChallenges::Verification CodeChallenges::verify (const std::string& challengeId, const std::string& code, juce::int64 now)
{
    const std::lock_guard guard (lock);
    const auto found = challenges.find (challengeId);

    if (found == challenges.end())
        return {};

    // The challenge is copied before erase, which invalidates found. It is removed on any attempt,
    // so a wrong code cannot be retried against the same challenge.
    const auto challenge = found->second;
    challenges.erase (found);

    // Expiry here is checked against the caller's now, whereas prune uses the real clock.
    if (now >= challenge.expiresAt)
        return { Verdict::expired, {} };

    if (challenge.code.empty() || ! equalInConstantTime (code, challenge.code))
        return { Verdict::wrongCode, {} };

    return { Verdict::accepted, challenge.accountEmail };
}

void CodeChallenges::send (const std::string& challengeId, const Challenge& challenge)
{
    const auto line = juce::JSON::toString (outboxEntry (challengeId, challenge.accountEmail, challenge.code, challenge.createdAt), true) + "\n";
    const auto bytes = line.toStdString();

    // One write of a whole line in append mode: lines of concurrent
    // senders never interleave, and a reader never meets half a line
    // once the answer carrying the challenge has left.
    const auto fd = ::open (outbox.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // A failed open or a short write counts as not written. The failure is only reported, and the
    // challenge stays valid.
    const auto written = fd >= 0 && ::write (fd, bytes.data(), bytes.size()) == static_cast<ssize_t> (bytes.size());

    if (fd >= 0)
        ::close (fd);

    if (! written)
        std::cerr << "kvl-standin-service: cannot write the outbox " << outbox.getFullPathName() << std::endl;

    std::cout << "[standin] code " << challenge.code << " sent to " << challenge.accountEmail << " (challenge " << challengeId << ")" << std::endl;
}

void CodeChallenges::prune (const std::string& accountEmail)
{
    // Expiry by the real clock, as for sessions; the per-account bound
    // drops the oldest pending code first. Challenges of unknown addresses
    // share one bound, so they never crowd out the accounts' own.
    const auto current = juce::Time::currentTimeMillis() / 1000;
    std::multimap<juce::int64, std::string> pendingForAccount;

    for (auto it = challenges.begin(); it != challenges.end();)
    {
        if (it->second.expiresAt <= current)
        {
            it = challenges.erase (it);
            continue;
        }

        if (it->second.accountEmail == accountEmail)
            pendingForAccount.emplace (it->second.createdAt, it->first);

        ++it;
    }

    // At most four of the account's pending codes remain, leaving room for the one start adds.
    // With five pending, the oldest is dropped and the new one makes five again.
    while (pendingForAccount.size() >= maximumPendingPerAccount)
    {
        challenges.erase (pendingForAccount.begin()->second);
        pendingForAccount.erase (pendingForAccount.begin());
    }
}
} // namespace kvl::standin
