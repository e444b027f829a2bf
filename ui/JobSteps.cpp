/*
 * Moves API responses and install outcomes into the main view's Result and loads the library,
 * falling back to the stored copy.
 */
#include "ui/JobSteps.h"

#include "ui/library/KeptLibrary.h"

namespace kvl
{
bool succeeded (const MainComponent::Result& result)
{
    // A 204 with no error succeeds; a 200 carrying an error does not.
    return result.status >= 200 && result.status <= 299 && result.error.isEmpty();
}

void takeResponse (MainComponent::Result& result, ApiResponse response)
{
    result.status = response.status;
    result.json = std::move (response.json);
    result.error = std::move (response.error);
}

MainComponent::Result resultOf (InstallJobResult outcome)
{
    MainComponent::Result result;
    result.status = outcome.status;
    result.json = std::move (outcome.json);
    result.error = std::move (outcome.error);
    result.entries = std::move (outcome.entries);
    result.signedIn = outcome.signedIn;
    result.leaveFree = outcome.leaveFree;
    result.message = std::move (outcome.message);
    return result;
}

void syncLibrary (ApiClient& client, MainComponent::Result& result, bool viewHasEntries)
{
    if (client.hasSession())
        takeResponse (result, client.request ("GET", "/library", object ({ { "platform", packagePlatform() } }), ApiClient::SessionPolicy::ManageStored));

    // Read after the request, so it reflects the session the client holds once the request
    // returns.
    result.signedIn = client.hasSession();

    if (succeeded (result))
    {
        keepLibrary (client, result.json);
        result.keptLibrary = juce::Time();
        result.entries = MainComponent::collect (result.json);
    }
    else if (! takeKeptLibrary (client, result) && (! result.signedIn || ! viewHasEntries))
    {
        // Reached only when no stored copy was taken and the user is signed out or the view has no
        // entries; a signed-in view with entries leaves result.entries as they came in.
        result.entries = MainComponent::collect (juce::var());
    }
}
} // namespace kvl
