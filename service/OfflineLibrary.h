#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The last library the account service answered, kept per account so that
    a start without the service can still show it. It holds what GET
    "/library" answered about the products (the catalog merge and the
    entitlements), never the session. */
namespace kvl
{
/** Who a sign-in answer's session belongs to: its "email" (trimmed, in lower
    case), else "user:" and its "user_login"; empty when it names neither. */
juce::String sessionAccountOf (const juce::var& signInAnswer);

/** A library answer as it was kept. */
struct CachedLibrary
{
    /** {"products": [...]}, the products exactly as answered. */
    juce::var library;
    juce::Time savedAt;
};

/** The folder of the kept libraries, next to the download folder. */
juce::File libraryCacheFolder();

/** The file of one account of one service (named by a digest of both, so
    the name shows neither). */
juce::File libraryCacheFile (const juce::String& baseUrl, const juce::String& account);

/** Keeps the products of a library answer for the account, replacing its
    earlier one in one step. Fails for an empty account or an answer that is
    not a valid product list. */
juce::Result storeLibraryCache (const juce::String& baseUrl,
                                const juce::String& account,
                                const juce::var& libraryAnswer,
                                juce::Time savedAt = juce::Time::getCurrentTime());

/** The library kept for exactly this account of this service, checked
    (format and its version, service, account, time, a valid product list);
    nothing when there is none or it cannot be used (reported in the
    program's log). */
std::optional<CachedLibrary> loadLibraryCache (const juce::String& baseUrl, const juce::String& account);

/** "Offline — library from 14 Dec 2026 09:12" / "Sin conexión — biblioteca
    del 14 dic 2026 09:12", in local time. */
juce::String offlineLibraryText (juce::Time savedAt, bool spanish);
} // namespace kvl
