/*
 * Runs the Club request and, with a session, the library re-read on the job worker, then composes
 * the status message the view will show.
 */
#include "ui/club/ClubJob.h"

#include "ui/JobSteps.h"
#include "ui/club/ClubText.h"

namespace kvl
{
MainComponent::Result fetchClub (ApiClient& client, UiLanguage language)
{
    MainComponent::Result result;
    // This is read before the request because a managed session may be dropped by it; the library
    // is then read only if the session is still held afterwards.
    const bool withSession = client.hasSession();

    takeResponse (result, client.request ("GET", withSession ? "/club" : "/club/prices", juce::var(), ApiClient::SessionPolicy::ManageStored));
    result.clubLoaded = true;

    const bool loaded = succeeded (result);

    if (loaded)
        result.clubState = result.json;

    if (withSession && client.hasSession())
    {
        const auto library = client.request ("GET", "/library", object ({ { "platform", packagePlatform() } }), ApiClient::SessionPolicy::ManageStored);

        // A failed re-read leaves the entries as they are rather than
        // forgetting what the account owns until the next sync.
        if (library.status >= 200 && library.status <= 299 && library.error.isEmpty())
            result.entries = MainComponent::collect (library.json);
    }

    result.signedIn = client.hasSession();

    // A failed load shows the request's error. A loaded document shows consulted or unavailable
    // only when signed in; otherwise the message is left as it was.
    if (! loaded)
        result.message = result.error;
    else if (result.signedIn)
    {
        const auto available = result.clubState["available"];
        result.message = clubText (language, available.isBool() && (bool) available ? "consulted" : "unavailable");
    }

    return result;
}
} // namespace kvl
