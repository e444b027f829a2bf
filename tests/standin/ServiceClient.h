#pragma once

#include "tests/standin/StandinService.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

/** A plain HTTPS client for the service's own tests: requests by path below
    the site root, answers with their JSON already parsed. */
namespace kvl::test
{
struct Answer
{
    int status = 0; ///< 0 when no answer arrived
    httplib::Headers headers;
    std::string body;
    juce::var json;

    std::string header (const char* name) const
    {
        const auto found = headers.find (name);
        return found != headers.end() ? found->second : std::string();
    }
};

class ServiceClient
{
public:
    explicit ServiceClient (const StandinService& service, juce::String pathPrefix = {})
        : client ("127.0.0.1", service.port()),
          prefix (std::move (pathPrefix))
    {
        client.set_ca_cert_path (service.caFile().getFullPathName().toRawUTF8());
        client.enable_server_certificate_verification (true);
        client.set_connection_timeout (5);
        client.set_read_timeout (10);
    }

    /** A client whose paths are taken inside the scope. */
    static ServiceClient inScope (const StandinService& service, const StandinScope& scope)
    {
        return ServiceClient (service, "/__scope/" + scope.name());
    }

    Answer get (const juce::String& path, const juce::String& token = {}, httplib::Headers headers = {})
    {
        addToken (headers, token);
        return answerOf (client.Get (target (path), headers));
    }

    Answer post (const juce::String& path, const std::string& body, const juce::String& token = {})
    {
        httplib::Headers headers;
        addToken (headers, token);
        return answerOf (client.Post (target (path), headers, body, "application/json"));
    }

    Answer post (const juce::String& path, const juce::var& body, const juce::String& token = {})
    {
        return post (path, juce::JSON::toString (body, true).toStdString(), token);
    }

    /** The API's path for an endpoint, e.g. api ("/library"). */
    static juce::String api (const juce::String& endpoint) { return standinApiPath + endpoint; }

    httplib::SSLClient& raw() { return client; }

    /** What arrived for a request made through raw(). */
    static Answer answerOf (const httplib::Result& result)
    {
        Answer answer;

        if (result)
        {
            answer.status = result->status;
            answer.headers = result->headers;
            answer.body = result->body;

            // Packages are bytes, not text.
            if (juce::String (answer.header ("Content-Type")).contains ("json"))
                answer.json = juce::JSON::parse (juce::String::fromUTF8 (answer.body.data(), static_cast<int> (answer.body.size())));
        }

        return answer;
    }

private:
    std::string target (const juce::String& path) const { return (prefix + path).toStdString(); }

    static void addToken (httplib::Headers& headers, const juce::String& token)
    {
        if (token.isNotEmpty())
            headers.emplace ("Authorization", ("Bearer " + token).toStdString());
    }

    httplib::SSLClient client;
    juce::String prefix;
};

/** A JSON object from (name, value) pairs. */
inline juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto object = std::make_unique<juce::DynamicObject>();

    for (const auto& [name, value] : members)
        object->setProperty (name, value);

    return juce::var (object.release());
}

/** Tests of the running service of the ctest fixture "standin". */
class StandinTest : public testing::Test
{
protected:
    void SetUp() override
    {
        found = StandinService::fromEnvironment();
        ASSERT_TRUE (found.has_value()) << "the stand-in service is not running: run this test through ctest (fixture \"standin\")";
    }

    const StandinService& standin() const { return *found; }

    ServiceClient client() const { return ServiceClient (*found); }

    /** A fresh session of an account; fails the test when sign-in fails. */
    juce::String signIn (const juce::String& identifier, const juce::String& password) const
    {
        const auto token = found->signIn (identifier, password);
        EXPECT_EQ (token.length(), 64) << "sign-in of " << identifier;
        return token;
    }

private:
    std::optional<StandinService> found;
};
} // namespace kvl::test
