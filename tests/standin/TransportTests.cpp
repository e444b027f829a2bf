#include "tests/standin/ServiceClient.h"

#include "platform/HttpStream.h"

namespace kvl::test
{
namespace
{
    using ProgramTransportTest = StandinTest;

    // The program's own HTTPS transport (libcurl) must accept the service's
    // certificate once SSL_CERT_FILE names the service's authority: the
    // name constraints, the key type and the 127.0.0.1 address all count.
    TEST_F (ProgramTransportTest, TheProgramsTransportTrustsTheServiceThroughSslCertFile)
    {
        standin().trustCertificate();

        platform::HttpRequest request;
        request.url = standin().baseUrl() + "/club/prices";
        request.headers = "Accept: application/json\r\n";

        platform::HttpStream stream (request);
        ASSERT_TRUE (stream.connect()) << stream.getErrorText();
        EXPECT_EQ (stream.getStatusCode(), 200);

        const auto prices = juce::JSON::parse (stream.readEntireStreamAsString());
        EXPECT_EQ (prices["plans"].size(), 2);
    }
} // namespace
} // namespace kvl::test
