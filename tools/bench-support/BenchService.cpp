#include "tools/bench-support/BenchService.h"

#include "service/ApiClient.h"

#include <cstdlib>
#include <thread>

namespace kvl::bench
{
BenchService::~BenchService()
{
    process.kill();
}

juce::Result BenchService::start (const juce::File& stateFolder, const juce::StringArray& extraArguments, int waitSeconds)
{
    state = stateFolder;

    // An address left by an earlier run would be taken for this one's.
    const auto baseUrlFile = state.getChildFile ("base-url");

    // Deleting a base-url file that isn't there also counts as success.
    if (! state.createDirectory() || ! baseUrlFile.deleteFile())
        return juce::Result::fail ("cannot prepare the service's state folder " + state.getFullPathName());

    juce::StringArray command { KVL_STANDIN_SERVICE_PATH, "--state", state.getFullPathName(), "--port", "0" };
    command.addArray (extraArguments);

    if (! process.start (command, 0))
        return juce::Result::fail ("the stand-in service could not be started");

    // The file is checked every 100 ms, so 120 seconds allow up to 1200 checks; the wait ends
    // early if the service exits.
    for (int i = 0; i < waitSeconds * 10 && process.isRunning(); ++i)
    {
        if (baseUrlFile.existsAsFile())
        {
            base = baseUrlFile.loadFileAsString().trim();
            ::setenv ("SSL_CERT_FILE", caFile().getFullPathName().toRawUTF8(), 1);
            return juce::Result::ok();
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    return juce::Result::fail ("the stand-in service did not come up");
}

juce::String BenchService::siteUrl() const
{
    // Everything before "/wp-json/", or the whole address if that part is absent.
    return base.upToFirstOccurrenceOf ("/wp-json/", false, false);
}

juce::File BenchService::caFile() const
{
    return state.getChildFile ("ca.pem");
}

juce::Result BenchService::signInAsDemo (ApiClient& client)
{
    // The demo sign-in's answer goes to acceptSession only when the request reports no error.
    const auto signIn = client.request ("POST", "/auth/login", object ({ { "identifier", "demo" }, { "password", "demo-velmira" } }), ApiClient::SessionPolicy::ManageStored);

    if (signIn.error.isNotEmpty())
        return juce::Result::fail ("sign-in failed: " + signIn.error);

    return client.acceptSession (signIn.json);
}
} // namespace kvl::bench
