/*
 * Stores each library answer under the service address and account. When a later sync gets no
 * answer, the result's entries are replaced by the stored library.
 */
#include "ui/library/KeptLibrary.h"

#include "service/OfflineLibrary.h"

namespace kvl
{
bool serviceOutOfReach (int status, const juce::String& error)
{
    // A status of 0 with an error text means no answer came back at all. An answer that carries an
    // error status is not counted.
    return status == 0 && error.isNotEmpty();
}

void keepLibrary (const ApiClient& client, const juce::var& answer)
{
    // A failure is logged where it happens; the view goes on without it.
    storeLibraryCache (client.getBaseUrl(), client.sessionAccount(), answer);
}

bool takeKeptLibrary (const ApiClient& client, MainComponent::Result& result)
{
    // A cancelled job never falls back to the stored library, even when the service was out of
    // reach.
    if (! client.hasSession() || client.isCancelled() || ! serviceOutOfReach (result.status, result.error))
        return false;

    const auto kept = loadLibraryCache (client.getBaseUrl(), client.sessionAccount());

    if (! kept.has_value())
        return false;

    result.entries = MainComponent::collect (kept->library);
    result.keptLibrary = kept->savedAt;
    return true;
}
} // namespace kvl
