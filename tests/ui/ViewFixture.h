#pragma once

#include "UiTestSupport.h"
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "tests/support/TemporaryRoot.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace kvl::test
{
/** The surroundings of a main view under test: a temporary platform root,
    an in-memory keychain, a fixed system language and an account service
    address that leaves nothing reach the network. */
struct ViewSurroundings
{
    explicit ViewSurroundings (const char* language = "es_ES.UTF-8", const char* serviceUrl = "")
        : lang ("LANG", language),
          api ("KVL_CENTER_API_URL", serviceUrl)
    {
    }

    TemporaryRoot root;
    std::shared_ptr<platform::MemoryKeychain> memory = std::make_shared<platform::MemoryKeychain>();
    platform::ScopedKeychainForTesting keychain { memory };
    ScopedEnvironment lcAll { "LC_ALL", nullptr };
    ScopedEnvironment lcMessages { "LC_MESSAGES", nullptr };
    ScopedEnvironment lang;
    ScopedEnvironment api;
};

/** Signs the view in with a session in its client, so that it stays signed
    in through the Club refresh that signing in starts (which reaches no
    service and fails), and waits until that refresh is applied. */
inline void signInWithSession (MainComponent& view)
{
    view.run ("Iniciando...", [] (ApiClient& api)
              {
        const auto expires = juce::Time::currentTimeMillis() / 1000 + 3600;
        api.acceptSession (object ({ { "token", juce::String::repeatedString ("ab", 32) }, { "expires_at", expires } }));
        MainComponent::Result result;
        result.signedIn = api.hasSession();
        return result; });

    ASSERT_TRUE (pumpUntil ([&view]
                            { return ! view.isBusy(); }));
    ASSERT_TRUE (view.isSignedIn());
}

/** A preview-mode view (no timer, no job, no update check). */
class PreviewViewTest : public ::testing::Test
{
protected:
    ViewSurroundings surroundings;
    std::unique_ptr<MainComponent> view = std::make_unique<MainComponent> (false);

    template <typename T>
    T& find (const juce::String& id)
    {
        return child<T> (*view, id);
    }

    juce::Component& rows() { return find<juce::Component> ("rowsContent"); }

    juce::StringArray cardIds()
    {
        juce::StringArray ids;

        for (auto* card : rows().getChildren())
            ids.add (card->getComponentID());

        return ids;
    }

    /** Runs a job that hands back result and waits until it is applied. */
    void apply (MainComponent::Result result)
    {
        view->run ("Trabajando...", [result] (ApiClient&)
                   { return result; });
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! view->isBusy(); }));
    }

    void signIn() { signInWithSession (*view); }

    void click (const juce::String& id)
    {
        find<juce::Button> (id).triggerClick();
        pumpFor (20);
    }

    juce::Image snapshot()
    {
        return view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
    }
};
} // namespace kvl::test
