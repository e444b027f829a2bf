#pragma once

#include "tests/standin/StandinService.h"
#include "tests/ui/ViewFixture.h"

#include <optional>

namespace kvl::test
{
/** The demo account (Club plan "plus") signed in on a scope of its own of
    the stand-in service, its session stored in the in-memory keychain as a
    sign-in stores it. */
class PlusServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standin = StandinService::fromEnvironment();
        ASSERT_TRUE (standin.has_value()) << "the stand-in service is not running: run this test through ctest (fixture \"standin\")";
        standin->trustCertificate();
        scope.emplace (standin->newScope ("plus"));
        surroundings.emplace ("es_ES.UTF-8", scope->baseUrl().toRawUTF8());

        const auto token = standin->signIn (standinDemoUser, standinDemoPassword);
        ASSERT_TRUE (token.isNotEmpty());
        ApiClient client (scope->baseUrl());
        const auto accepted = client.acceptSession (object ({ { "token", token }, { "expires_at", juce::Time::currentTimeMillis() / 1000 + 3600 } }));
        ASSERT_TRUE (accepted.wasOk()) << accepted.getErrorMessage();
    }

    std::optional<StandinService> standin;
    std::optional<StandinScope> scope;
    std::optional<ViewSurroundings> surroundings;
};

/** The ids of the stand-in's PLUS videos. */
inline constexpr const char* firstVideoId = "6b1f3c5e7a9d0b2c4e6f8a01"; // 12 s, thumbnail
inline constexpr const char* longerVideoId = "6b1f3c5e7a9d0b2c4e6f8a02"; // 30 s, thumbnail
inline constexpr const char* videoWithoutThumbnailId = "6b1f3c5e7a9d0b2c4e6f8a03";
} // namespace kvl::test
