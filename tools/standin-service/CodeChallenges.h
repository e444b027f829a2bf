#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

/** Sign-in by e-mail code. Starting a challenge "sends" an 8-digit code: it
    is appended to the outbox file (one JSON object per line) and printed on
    the console, which is where a developer or a test reads it. A challenge
    allows one attempt and expires after the given lifetime. */
namespace kvl::standin
{
class CodeChallenges
{
public:
    CodeChallenges (juce::File outboxFile, juce::int64 lifetimeSeconds);

    /** A new challenge for the e-mail address. A code is sent only when
        `accountEmail` is not empty; an unknown address still gets a
        challenge, which no code can pass, so the answer does not reveal
        which addresses have accounts. Empty when too many challenges
        are pending. */
    std::optional<std::string> start (const std::string& requestedEmail, const std::string& accountEmail, juce::int64 now);

    enum class Verdict
    {
        accepted,
        wrongCode,
        expired,
        unknownChallenge
    };

    struct Verification
    {
        Verdict verdict = Verdict::unknownChallenge;
        std::string accountEmail; ///< set when accepted
    };

    /** Checks the code and ends the challenge, whatever the outcome. */
    Verification verify (const std::string& challengeId, const std::string& code, juce::int64 now);

private:
    struct Challenge
    {
        std::string accountEmail, code;
        juce::int64 createdAt = 0, expiresAt = 0;
    };

    void send (const std::string& challengeId, const Challenge& challenge);
    void prune (const std::string& accountEmail);

    const juce::File outbox;
    const juce::int64 lifetime;
    std::mutex lock;
    std::map<std::string, Challenge> challenges;
};
} // namespace kvl::standin
