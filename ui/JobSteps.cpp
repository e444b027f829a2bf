#include "ui/JobSteps.h"

namespace kvl
{
bool succeeded (const MainComponent::Result& result)
{
    return result.status >= 200 && result.status <= 299 && result.error.isEmpty();
}

void takeResponse (MainComponent::Result& result, ApiResponse response)
{
    result.status = response.status;
    result.json = std::move (response.json);
    result.error = std::move (response.error);
}

void syncLibrary (ApiClient& client, MainComponent::Result& result, bool viewHasEntries)
{
    if (client.hasSession())
        takeResponse (result, client.request ("GET", "/library", object ({ { "platform", packagePlatform() } }), ApiClient::SessionPolicy::ManageStored));

    result.signedIn = client.hasSession();

    if (succeeded (result))
        result.entries = MainComponent::collect (result.json);
    else if (! result.signedIn || ! viewHasEntries)
        result.entries = MainComponent::collect (juce::var());
}
} // namespace kvl
