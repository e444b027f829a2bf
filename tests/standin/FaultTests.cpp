/*
 * Exercises the service's fault switch: each fault kind on the prices endpoint, faults confined to
 * their scope, counted faults and reset, exact oversize bodies, stalls, requests that get no
 * answer, and stalls after a set number of bytes. A scope comes from newScope and takes faults
 * through setFault and its siblings. Requests through ServiceClient::inScope see that scope's
 * faults, while client() and other scopes get normal answers. The stall tests use the raw httplib
 * client with a short read timeout, plus handlers that record the head and count body bytes.
 * Further tests check that the control endpoints and the login route refuse bad input, that
 * unknown paths get JSON 404s, and that clients are still served while a stalled answer holds a
 * connection.
 */
#include "tests/standin/ServiceClient.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace kvl::test
{
namespace
{
    const juce::String pricesPath = juce::String (standinApiPath) + "/club/prices";

    bool isPricesDocument (const Answer& answer)
    {
        // A normal prices answer is a 200 with exactly two plans. The tests take it as the sign
        // that no fault hit the request.
        return answer.status == 200 && answer.json["plans"].size() == 2;
    }

    using FaultSwitchTest = StandinTest;

    TEST_F (FaultSwitchTest, EachFaultAnswersAsDescribed)
    {
        struct Case
        {
            StandinFault fault;
            int status;
            const char* contentType;
            size_t bodySize; ///< 0: not checked
        };

        // The default oversize body is 1048577 bytes, one more than 1048576. A bodySize of 0 means
        // the body size is not checked.
        const Case cases[] {
            { StandinFault::oversize, 200, "application/json", 1048577 },
            { StandinFault::redirect, 302, "application/json; charset=utf-8", 0 },
            { StandinFault::empty500, 500, "", 0 },
            { StandinFault::unauthorized, 401, "application/json; charset=utf-8", 0 },
            { StandinFault::page, 200, "text/html; charset=utf-8", 0 },
        };

        for (const auto& c : cases)
        {
            auto scope = standin().newScope ("fault-kinds");
            ASSERT_TRUE (scope.setFault (pricesPath, c.fault).wasOk());

            auto service = ServiceClient::inScope (standin(), scope);
            const auto answer = service.get (pricesPath);
            // The trace shows the fault header the service put on the answer.
            SCOPED_TRACE (answer.header ("X-Kvl-Standin-Fault"));

            EXPECT_EQ (answer.status, c.status);
            EXPECT_EQ (answer.header ("Content-Type"), c.contentType);

            if (c.bodySize > 0)
            {
                EXPECT_EQ (answer.body.size(), c.bodySize);
            }

            // Every fault kind is listed, so the switch covers them all. Kinds that have no extra
            // check here just break.
            switch (c.fault)
            {
                case StandinFault::oversize:
                    EXPECT_TRUE (answer.json.isObject());
                    break;
                case StandinFault::redirect:
                    // The redirect points back at the local HTTPS service on 127.0.0.1.
                    EXPECT_TRUE (juce::String (answer.header ("Location")).startsWith ("https://127.0.0.1:"));
                    break;
                case StandinFault::empty500:
                    EXPECT_TRUE (answer.body.empty());
                    break;
                case StandinFault::unauthorized:
                    EXPECT_EQ (answer.json["code"].toString(), "invalid_token");
                    break;
                case StandinFault::page:
                case StandinFault::stall:
                case StandinFault::neverAnswer:
                case StandinFault::ignoreRange:
                case StandinFault::wrongRange:
                case StandinFault::changeEtag:
                    break;
            }
        }
    }

    TEST_F (FaultSwitchTest, AFaultStaysInsideItsScope)
    {
        auto faulty = standin().newScope ("faulty");
        auto other = standin().newScope ("other");
        ASSERT_TRUE (faulty.setFault (pricesPath, StandinFault::empty500).wasOk());

        EXPECT_EQ (ServiceClient::inScope (standin(), faulty).get (pricesPath).status, 500);
        // Neither another scope nor the unscoped client sees the faulty scope's fault.
        EXPECT_TRUE (isPricesDocument (ServiceClient::inScope (standin(), other).get (pricesPath)));
        EXPECT_TRUE (isPricesDocument (client().get (pricesPath)));
    }

    TEST_F (FaultSwitchTest, CountedFaultsAndResetSwitchThemselvesOff)
    {
        auto scope = standin().newScope ("counted");
        auto service = ServiceClient::inScope (standin(), scope);

        // A count of 2 gives exactly two 401s, and the third request gets the prices.
        ASSERT_TRUE (scope.setFault (pricesPath, StandinFault::unauthorized, 2).wasOk());
        EXPECT_EQ (service.get (pricesPath).status, 401);
        EXPECT_EQ (service.get (pricesPath).status, 401);
        EXPECT_TRUE (isPricesDocument (service.get (pricesPath)));

        ASSERT_TRUE (scope.setFault (pricesPath, StandinFault::page).wasOk());
        EXPECT_EQ (service.get (pricesPath).header ("Content-Type"), "text/html; charset=utf-8");
        // reset switches off a fault set without a count.
        ASSERT_TRUE (scope.reset().wasOk());
        EXPECT_TRUE (isPricesDocument (service.get (pricesPath)));
    }

    TEST_F (FaultSwitchTest, OversizeTakesAnExactSize)
    {
        auto scope = standin().newScope ("oversize");
        // An explicit size of 1048576 replaces the default 1048577, and the body must still parse
        // as a JSON object.
        ASSERT_TRUE (scope.setOversize (pricesPath, 1048576).wasOk());

        const auto answer = ServiceClient::inScope (standin(), scope).get (pricesPath);
        EXPECT_EQ (answer.body.size(), 1048576u);
        EXPECT_TRUE (answer.json.isObject());
    }

    TEST_F (FaultSwitchTest, AStallSendsTheHeadersAndThenNothing)
    {
        auto scope = standin().newScope ("stall");
        ASSERT_TRUE (scope.setFault (pricesPath, StandinFault::stall).wasOk());

        auto service = ServiceClient::inScope (standin(), scope);
        // A read timeout of 0 s plus 300000 µs is 300 ms, so the stalled body ends the request
        // quickly.
        service.raw().set_read_timeout (0, 300000);

        int status = 0;
        std::string fault;
        size_t received = 0;

        const auto result = service.raw().Get (("/__scope/" + scope.name() + pricesPath).toStdString(),
                                               [&] (const httplib::Response& response)
                                               {
                                                   status = response.status;
                                                   fault = response.get_header_value ("X-Kvl-Standin-Fault");
                                                   return true;
                                               },
                                               [&] (const char*, size_t length)
                                               {
                                                   received += length;
                                                   return true;
                                               });

        // The head arrives with status 200 and the stall header, but no body byte does, so Get
        // reports failure once the read timeout passes.
        EXPECT_FALSE (result);
        EXPECT_EQ (status, 200);
        EXPECT_EQ (fault, "stall");
        EXPECT_EQ (received, 0u);
    }

    /** What a client that gives up after 300 ms without a byte saw of one
        request in the scope. */
    struct QuietAnswer
    {
        // completed is false when the raw Get failed, status stays 0 when no head arrived, and
        // received counts body bytes.
        bool completed = false;
        int status = 0;
        std::string contentType, contentLength, fault;
        size_t received = 0;
    };

    QuietAnswer fetchGivingUpQuickly (const StandinService& standin, const StandinScope& scope, const juce::String& path)
    {
        auto service = ServiceClient::inScope (standin, scope);
        // Gives up after 300 ms without data, the same timeout as the stall test.
        service.raw().set_read_timeout (0, 300000);

        QuietAnswer answer;
        answer.completed = static_cast<bool> (service.raw().Get (("/__scope/" + scope.name() + path).toStdString(),
                                                                 [&] (const httplib::Response& response)
                                                                 {
                                                                     answer.status = response.status;
                                                                     answer.contentType = response.get_header_value ("Content-Type");
                                                                     answer.contentLength = response.get_header_value ("Content-Length");
                                                                     answer.fault = response.get_header_value ("X-Kvl-Standin-Fault");
                                                                     return true;
                                                                 },
                                                                 [&] (const char*, size_t length)
                                                                 {
                                                                     answer.received += length;
                                                                     return true;
                                                                 }));
        return answer;
    }

    TEST_F (FaultSwitchTest, NeverAnswerSendsNoHeadAtAll)
    {
        auto scope = standin().newScope ("never-answer");
        ASSERT_TRUE (scope.setFault (pricesPath, StandinFault::neverAnswer, 1).wasOk());

        const auto quiet = fetchGivingUpQuickly (standin(), scope, pricesPath);
        EXPECT_FALSE (quiet.completed);
        // A status of 0 shows the response handler never ran, because no head was sent.
        EXPECT_EQ (quiet.status, 0);

        // Counted like every fault: the next request is answered.
        EXPECT_TRUE (isPricesDocument (ServiceClient::inScope (standin(), scope).get (pricesPath)));
    }

    TEST_F (FaultSwitchTest, StallAfterSendsTheRealHeadAndExactlyThatManyBytes)
    {
        const auto package = juce::String ("/downloads/Velmira-3.0.18-macOS.pkg");

        struct Case
        {
            juce::String path;
            juce::int64 bytes;
            const char* contentType;
        };

        // A JSON answer held as text and a package streamed from its file.
        const Case cases[] {
            { pricesPath, 10, "application/json; charset=utf-8" },
            { package, 4096, "application/octet-stream" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.path);
            auto scope = standin().newScope ("stall-after");
            auto service = ServiceClient::inScope (standin(), scope);
            // The whole answer is fetched before the fault is set. It gives the full length to
            // compare against and must be longer than the stall point.
            const auto whole = service.get (c.path);
            ASSERT_EQ (whole.status, 200);
            ASSERT_GT (whole.body.size(), static_cast<size_t> (c.bytes));

            // Stalls after exactly c.bytes body bytes, for one request only.
            ASSERT_TRUE (scope.setStallAfter (c.path, c.bytes, 1).wasOk());
            const auto quiet = fetchGivingUpQuickly (standin(), scope, c.path);

            EXPECT_FALSE (quiet.completed);
            EXPECT_EQ (quiet.status, 200);
            EXPECT_EQ (quiet.fault, "stall_after");
            EXPECT_EQ (quiet.contentType, c.contentType);
            // Content-Length is the full answer's length rather than the bytes sent, because the
            // real head goes out before the stall.
            EXPECT_EQ (quiet.contentLength, std::to_string (whole.body.size()));
            EXPECT_EQ (quiet.received, static_cast<size_t> (c.bytes));
        }
    }

    TEST_F (FaultSwitchTest, TheControlEndpointRefusesWhatItCannotDo)
    {
        // Each body must get a 400 with a message. They cover an unknown fault name, a path
        // without a leading slash, a missing fault, an invalid scope name, times 0, a byte count
        // on stall, 13 bytes for oversize, and stall_after with no byte count or with -1.
        const char* bodies[] {
            R"({"path":"/x","fault":"explode"})",
            R"({"path":"x","fault":"page"})",
            R"({"path":"/x"})",
            R"({"scope":"Not A Scope","path":"/x","fault":"page"})",
            R"({"path":"/x","fault":"page","times":0})",
            R"({"path":"/x","fault":"stall","bytes":100})",
            R"({"path":"/x","fault":"oversize","bytes":13})",
            R"({"path":"/x","fault":"stall_after"})",
            R"({"path":"/x","fault":"stall_after","bytes":-1})",
        };

        auto service = client();

        for (const auto* body : bodies)
        {
            SCOPED_TRACE (body);
            const auto answer = service.post ("/__control/fault", std::string (body));
            EXPECT_EQ (answer.status, 400);
            EXPECT_TRUE (answer.json["message"].toString().isNotEmpty());
        }

        // The clock endpoint must refuse a string, the lowest 64-bit integer, and 1e400, which is
        // beyond the largest double.
        for (const auto* body : { R"({"advance_seconds":"soon"})", R"({"advance_seconds":-9223372036854775808})", R"({"advance_seconds":1e400})" })
        {
            SCOPED_TRACE (body);
            EXPECT_EQ (service.post ("/__control/clock", std::string (body)).status, 400);
        }
    }

    using RobustnessTest = StandinTest;

    TEST_F (RobustnessTest, BadRequestBodiesAreRefusedAndTheServiceCarriesOn)
    {
        struct Case
        {
            const char* name;
            std::string body;
            int status;
        };

        // The deep-nesting body holds 20000 opening and 20000 closing brackets. The 70000-byte
        // body is over the limit and gets 413 rather than 400.
        const Case cases[] {
            { "broken JSON", "{\"identifier\":", 400 },
            { "array", "[1,2,3]", 400 },
            { "string", "\"demo\"", 400 },
            { "deep nesting", std::string (20000, '[') + std::string (20000, ']'), 400 },
            { "invalid UTF-8", "{\"identifier\":\"\xff\xfe\",\"password\":\"x\"}", 400 },
            { "huge integer", R"({"identifier":"demo","password":123456789012345678901234567890})", 400 },
            { "over the body limit", std::string (70000, ' '), 413 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto service = client();
            const auto answer = service.post (ServiceClient::api ("/auth/login"), c.body);

            EXPECT_EQ (answer.status, c.status);
            EXPECT_TRUE (answer.json["message"].toString().isNotEmpty()) << answer.body;
            EXPECT_TRUE (answer.json["code"].toString().isNotEmpty()) << answer.body;
        }

        // After every refusal, a fresh client still gets the normal prices answer.
        EXPECT_TRUE (isPricesDocument (client().get (pricesPath)));
    }

    TEST_F (RobustnessTest, UnknownPathsAreAnsweredWithAJsonError)
    {
        auto service = client();

        // An unknown route, another version's namespace, an invalid scope name and a scope with no
        // path all get the JSON rest_no_route error.
        for (const auto* path : { "/wp-json/kvl-center/v1/nothing-here", "/wp-json/kvl-center/v2/library", "/__scope/Not-Valid/x", "/__scope/x" })
        {
            SCOPED_TRACE (path);
            const auto answer = service.get (path);
            EXPECT_EQ (answer.status, 404);
            EXPECT_EQ (answer.json["code"].toString(), "rest_no_route");
        }
    }

    TEST_F (RobustnessTest, ManyClientsAtOnceWhileOneAnswerStalls)
    {
        auto scope = standin().newScope ("concurrency");
        ASSERT_TRUE (scope.setFault (pricesPath, StandinFault::stall).wasOk());

        // The stalled answer holds a connection and a server thread for the
        // whole time the other clients are served.
        auto stalled = ServiceClient::inScope (standin(), scope);
        // A read timeout of 1 s ends the stalled request, so its thread can be joined.
        stalled.raw().set_read_timeout (1);
        // The promise is fulfilled when the stalled head arrives. Waiting up to 10 s for it makes
        // sure the connection is held before the other clients start.
        std::promise<void> headersArrived;

        const auto stallOnce = [&]
        {
            const auto onHeaders = [&] (const httplib::Response&)
            {
                headersArrived.set_value();
                return true;
            };

            const auto onBody = [] (const char*, size_t)
            { return true; };

            stalled.raw().Get (("/__scope/" + scope.name() + pricesPath).toStdString(), onHeaders, onBody);
        };

        std::thread stalledRequest (stallOnce);
        EXPECT_EQ (headersArrived.get_future().wait_for (std::chrono::seconds (10)), std::future_status::ready);

        // The counter is atomic because all eight client threads add to it.
        std::atomic<int> good { 0 };

        const auto fetchPrices = [&]
        {
            auto service = client();

            for (int request = 0; request < 10; ++request)
                if (isPricesDocument (service.get (pricesPath)))
                    ++good;
        };

        std::vector<std::thread> clients;

        // Eight threads of ten requests each must all succeed: 8 × 10 = 80.
        for (int i = 0; i < 8; ++i)
            clients.emplace_back (fetchPrices);

        for (auto& thread : clients)
            thread.join();

        // The stalled request is joined last. It ends on its own 1 s read timeout.
        stalledRequest.join();

        EXPECT_EQ (good.load(), 80);
    }
} // namespace
} // namespace kvl::test
