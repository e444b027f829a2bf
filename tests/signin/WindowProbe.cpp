// Helper of sign-in-under-xvfb.sh for what a screenshot cannot tell:
//
//   kvl_signin_window_probe owned-card <file.png>
//       renders a signed-in main view whose first card is an owned product,
//       in the same display and language as the program under test, so the
//       script can compare the badges it sees with the one it expects;
//   kvl_signin_window_probe session-digest <base URL>
//       prints the SHA-256 of the session token stored for that service
//       address (nothing when none is stored); the stand-in service lists
//       its open sessions by the same digest.
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "service/SecureStore.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainComponent.h"
#include "ui/preview/DesignPreview.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdlib>
#include <iostream>

namespace
{
int renderOwnedCard (const juce::File& file)
{
    // Signing in starts a Club refresh: with a session in the client and no
    // service address it fails without traffic and the view stays signed in.
    ::setenv ("KVL_CENTER_API_URL", "", 1);
    const kvl::platform::ScopedKeychainForTesting keychain { std::make_shared<kvl::platform::MemoryKeychain>() };

    kvl::MainComponent view (false);
    view.run ("", [] (kvl::ApiClient& api)
              {
        const auto expires = juce::Time::currentTimeMillis() / 1000 + 3600;
        api.acceptSession (kvl::object ({ { "token", juce::String::repeatedString ("ab", 32) }, { "expires_at", expires } }));
        kvl::MainComponent::Result result;
        result.signedIn = api.hasSession();
        result.entries = kvl::MainComponent::collect (juce::JSON::parse (R"({"products": [{"slug": "tavrin-velmira", "owned": true}]})"));
        return result; });

    if (! kvl::test::pumpUntil ([&]
                                { return ! view.isBusy(); }))
        return 1;

    return kvl::writeSnapshot (view, file) ? 0 : 1;
}

int printSessionDigest (const juce::String& baseUrl)
{
    const kvl::SecureStore store (juce::SHA256 (baseUrl.toUTF8()).toHexString());
    juce::String stored;

    if (const auto read = store.read (stored); read.failed())
    {
        std::cerr << read.getErrorMessage() << std::endl;
        return 1;
    }

    if (const auto token = juce::JSON::parse (stored)["token"].toString(); token.isNotEmpty())
        std::cout << juce::SHA256 (token.toUTF8()).toHexString() << std::endl;

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::String command (argc == 3 ? argv[1] : "");

    if (command == "owned-card")
        return renderOwnedCard (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    if (command == "session-digest")
        return printSessionDigest (argv[2]);

    std::cerr << "usage: kvl_signin_window_probe owned-card <file.png> | session-digest <base URL>" << std::endl;
    return 2;
}
