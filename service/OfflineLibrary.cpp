/*
 * Keeps and restores the last library answer for each service and account, as a JSON file named by
 * a SHA-256 digest of both. storeLibraryCache validates the answer, wraps its products with the
 * format name and version, service, account and save time, and replaces the file in one step.
 * loadLibraryCache bounds the file's size and decodes it as UTF-8, then readCache checks each
 * member in turn and returns the first problem for the log. sessionAccountOf gives the account key
 * both sides use, and offlineLibraryText formats the saved time for display.
 */
#include "service/OfflineLibrary.h"

#include "catalog/Catalog.h"
#include "platform/AppLog.h"
#include "platform/AtomicFile.h"
#include "platform/JsonText.h"
#include "platform/Locations.h"
#include "platform/UntrustedJson.h"
#include "service/ApiClient.h"

#include <juce_cryptography/juce_cryptography.h>

namespace kvl
{
namespace
{
    // Written into every cache and compared by readCache; a file with another name or version is
    // refused, so a change to the layout needs a new formatVersion.
    constexpr const char* formatName = "kvl-library-cache";
    constexpr int formatVersion = 1;

    // A library answer is at most 1 MiB; the cache adds a few members.
    constexpr juce::int64 maxCacheBytes = 2 * 1048576;
    constexpr int maxCacheDepth = 64;

    // Only "products" is kept, so other members of an answer are never written to disk; store and
    // load both pass through here, so the cache always has this one shape.
    juce::var productsOnly (const juce::var& answer)
    {
        return object ({ { "products", answer["products"] } });
    }

    /** The cache's library, or a text saying why it cannot be used. */
    std::optional<CachedLibrary> readCache (const juce::String& text,
                                            const juce::String& baseUrl,
                                            const juce::String& account,
                                            juce::String& problem)
    {
        const auto json = platform::parseUntrustedJson (text, maxCacheDepth);
        // savedAt holds milliseconds since the epoch, as storeLibraryCache wrote them, and
        // juce::Time takes them back in the same unit.
        const auto savedAt = platform::int64FromJson (json["savedAt"]);

        // The checks run in order and the first failure names the problem; a well-formed file of
        // another account, for example, passes format and version and stops at the account check.
        if (json.getDynamicObject() == nullptr || json["format"].toString() != formatName)
            problem = "not a library cache (damaged or truncated)";
        else if (! json["formatVersion"].isInt() || (int) json["formatVersion"] != formatVersion)
            problem = "written by another version of the program";
        else if (! json["service"].isString() || json["service"].toString() != baseUrl)
            problem = "kept for another service";
        else if (! json["account"].isString() || json["account"].toString() != account)
            problem = "kept for another account";
        else if (! savedAt.has_value() || *savedAt < 0)
            problem = "no time";
        else if (const auto valid = validateCatalogResponse (json["library"]); valid.failed())
            problem = "its product list is not valid";
        else
            return CachedLibrary { productsOnly (json["library"]), juce::Time (*savedAt) };

        // Reached only after a failing branch has set problem.
        return std::nullopt;
    }
} // namespace

juce::String sessionAccountOf (const juce::var& signInAnswer)
{
    if (const auto email = signInAnswer["email"].toString().trim().toLowerCase(); email.isNotEmpty())
        return email;

    if (const auto user = signInAnswer["user_login"].toString().trim().toLowerCase(); user.isNotEmpty())
        return "user:" + user;

    return {};
}

juce::File libraryCacheFolder()
{
    return platform::userLibrary().getChildFile ("TAVRIN Software/Software Center/Library Cache");
}

// The newline keeps base URL "a" with account "bc" apart from "ab" with "c"; the hex digest gives
// a 64-character file name.
juce::File libraryCacheFile (const juce::String& baseUrl, const juce::String& account)
{
    const auto key = baseUrl + "\n" + account;
    return libraryCacheFolder().getChildFile (juce::SHA256 (key.toUTF8()).toHexString() + ".json");
}

juce::Result storeLibraryCache (const juce::String& baseUrl, const juce::String& account, const juce::var& libraryAnswer, juce::Time savedAt)
{
    // An account-less session would otherwise share one file with every other such session.
    if (account.isEmpty())
        return juce::Result::fail ("library cache: the session names no account");

    // Validation comes before writing, so an invalid answer never replaces the earlier cache.
    if (const auto valid = validateCatalogResponse (libraryAnswer); valid.failed())
        return valid;

    const auto text = platform::jsonText (object ({ { "format", formatName },
                                                    { "formatVersion", formatVersion },
                                                    { "service", baseUrl },
                                                    { "account", account },
                                                    { "savedAt", savedAt.toMilliseconds() },
                                                    { "library", productsOnly (libraryAnswer) } }),
                                          15);

    if (platform::replaceFileAtomically (libraryCacheFile (baseUrl, account), text.toRawUTF8(), text.getNumBytesAsUTF8()) != platform::FileWriteError::none)
        return juce::Result::fail ("library cache could not be written in " + libraryCacheFolder().getFullPathName());

    return juce::Result::ok();
}

std::optional<CachedLibrary> loadLibraryCache (const juce::String& baseUrl, const juce::String& account)
{
    const auto file = libraryCacheFile (baseUrl, account);

    // Mirrors storeLibraryCache, which never writes for an empty account; a missing file returns
    // nothing without a log line.
    if (account.isEmpty() || ! file.existsAsFile())
        return std::nullopt;

    juce::MemoryBlock bytes;
    juce::String text, problem;
    std::optional<CachedLibrary> cached;

    // The size is checked before loading, so an oversized file is never read into memory; the 2
    // MiB bound leaves room over a 1 MiB answer.
    if (file.getSize() > maxCacheBytes)
        problem = "too large";
    else if (! file.loadFileAsData (bytes) || ! platform::textFromUtf8 (bytes.getData(), bytes.getSize(), text))
        problem = "unreadable or not UTF-8 text";
    else
        cached = readCache (text, baseUrl, account, problem);

    // The log names the file only by its digest, so neither the service nor the account appears.
    if (! cached.has_value())
        platform::appLog ("library cache " + file.getFileName() + " ignored: " + problem);

    return cached;
}

juce::String offlineLibraryText (juce::Time savedAt, bool spanish)
{
    static const char* const monthsEs[] = { "ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic" };
    static const char* const monthsEn[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

    // juce::Time counts months from 0, and the clamp keeps the array index within 0 to 11.
    const auto month = juce::jlimit (0, 11, savedAt.getMonth());
    // Hours and minutes are padded to two digits: hour 7 and minute 5 give "07:05".
    const auto when = juce::String (savedAt.getDayOfMonth()) + " " + (spanish ? monthsEs : monthsEn)[month] + " "
                      + juce::String (savedAt.getYear()) + " " + juce::String (savedAt.getHours()).paddedLeft ('0', 2) + ":"
                      + juce::String (savedAt.getMinutes()).paddedLeft ('0', 2);

    // The dash and the accented letter are not ASCII, so the literal is decoded as UTF-8.
    return juce::String::fromUTF8 (spanish ? "Sin conexión — biblioteca del " : "Offline — library from ") + when;
}
} // namespace kvl
