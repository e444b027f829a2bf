#include "tests/standin/StandinService.h"

#include <httplib.h>

#include <cstdlib>
#include <utility>

namespace kvl::test
{
namespace
{
    // Maps each fault to the name the control endpoint expects; the empty string is reached only
    // for a value outside the enum.
    const char* faultName (StandinFault fault)
    {
        switch (fault)
        {
            case StandinFault::oversize:
                return "oversize";
            case StandinFault::stall:
                return "stall";
            case StandinFault::redirect:
                return "redirect";
            case StandinFault::empty500:
                return "empty500";
            case StandinFault::unauthorized:
                return "unauthorized";
            case StandinFault::page:
                return "page";
            case StandinFault::neverAnswer:
                return "never_answer";
            case StandinFault::ignoreRange:
                return "ignore_range";
            case StandinFault::wrongRange:
                return "wrong_range";
            case StandinFault::changeEtag:
                return "change_etag";
        }

        return "";
    }

    // Each call gets a new client that trusts only the state folder's CA, with a 5 second
    // connection and 10 second read timeout.
    std::unique_ptr<httplib::SSLClient> clientFor (const StandinService& service)
    {
        auto client = std::make_unique<httplib::SSLClient> ("127.0.0.1", service.port());
        client->set_ca_cert_path (service.caFile().getFullPathName().toRawUTF8());
        client->enable_server_certificate_verification (true);
        client->set_connection_timeout (5);
        client->set_read_timeout (10);
        return client;
    }

    std::string json (const juce::var& value)
    {
        return juce::JSON::toString (value, true).toStdString();
    }

    juce::var parsed (const std::string& text)
    {
        // The length is passed explicitly, so the whole body is decoded, not just the text up to a
        // NUL byte.
        return juce::JSON::parse (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    }
} // namespace

StandinService::StandinService (juce::File stateFolder, juce::String baseUrl, int port)
    : state (std::move (stateFolder)),
      base (std::move (baseUrl)),
      portNumber (port)
{
}

std::optional<StandinService> StandinService::fromEnvironment()
{
    const auto* folder = std::getenv ("KVL_STANDIN_STATE");

    // An unset or relative variable means the test is not running under the fixture, so no service
    // is returned.
    if (folder == nullptr || ! juce::File::isAbsolutePath (folder))
        return std::nullopt;

    return inFolder (juce::File (folder));
}

std::optional<StandinService> StandinService::inFolder (const juce::File& stateFolder)
{
    const auto url = stateFolder.getChildFile ("base-url").loadFileAsString().trim();
    const juce::String origin ("https://127.0.0.1:");

    if (! url.startsWith (origin) || ! url.endsWith (standinApiPath))
        return std::nullopt;

    const auto port = url.substring (origin.length()).upToFirstOccurrenceOf ("/", false, false).getIntValue();

    // getIntValue yields 0 for text that is not a number, so a malformed port is rejected. The CA
    // file must exist because every client verifies against it.
    if (port <= 0 || ! stateFolder.getChildFile ("ca.pem").existsAsFile())
        return std::nullopt;

    return StandinService (stateFolder, url, port);
}

juce::File StandinService::caFile() const
{
    return state.getChildFile ("ca.pem");
}

juce::String StandinService::siteUrl() const
{
    return "https://" + host();
}

juce::String StandinService::host() const
{
    return "127.0.0.1:" + juce::String (portNumber);
}

// Changes the environment of the whole process and overwrites any earlier value.
void StandinService::trustCertificate() const
{
    ::setenv ("SSL_CERT_FILE", caFile().getFullPathName().toRawUTF8(), 1);
}

juce::String StandinService::codeFor (const juce::String& challengeId) const
{
    juce::StringArray lines;
    // The outbox holds one JSON object per line. It is scanned from the last line back, so the
    // newest code for a challenge wins; the result is empty when none matches.
    lines.addLines (state.getChildFile ("outbox.jsonl").loadFileAsString());

    for (auto i = lines.size(); --i >= 0;)
    {
        const auto entry = juce::JSON::parse (lines[i]);

        if (entry["challenge_id"].toString() == challengeId)
            return entry["code"].toString();
    }

    return {};
}

juce::String StandinService::signIn (const juce::String& identifier, const juce::String& password) const
{
    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("identifier", identifier);
    body->setProperty ("password", password);

    // Signs in at the service's own API path, outside any scope.
    const auto answer = clientFor (*this)->Post ((juce::String (standinApiPath) + "/auth/login").toStdString(),
                                                 json (juce::var (body.get())),
                                                 "application/json");

    // An empty token means no answer arrived or the status was not 200.
    return answer && answer->status == 200 ? parsed (answer->body)["token"].toString() : juce::String();
}

StandinScope StandinService::newScope (const juce::String& hint) const
{
    // The hint keeps only lowercase letters, digits, '-' and '_', up to 40 characters. An empty
    // result falls back to "test". Then '-' and 16 Uuid characters are appended, e.g. "Packages"
    // gives "packages-" plus 16 hex digits.
    const auto prefix = hint.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-_").substring (0, 40);
    return StandinScope (*this, (prefix.isEmpty() ? juce::String ("test") : prefix) + "-" + juce::Uuid().toString().substring (0, 16));
}

StandinScope::StandinScope (const StandinService& standin, juce::String name)
    : service (standin),
      scopeName (std::move (name))
{
}

// The moved-from scope gives up ownership, so only one object resets the scope.
StandinScope::StandinScope (StandinScope&& other) noexcept
    : service (other.service),
      scopeName (other.scopeName),
      owned (std::exchange (other.owned, false))
{
}

StandinScope::~StandinScope()
{
    // The reset result is dropped, since a destructor cannot report it.
    if (owned)
        reset();
}

juce::String StandinScope::siteUrl() const
{
    return service.siteUrl() + "/__scope/" + scopeName;
}

juce::String StandinScope::baseUrl() const
{
    return siteUrl() + standinApiPath;
}

juce::Result StandinScope::setFault (const juce::String& path, StandinFault fault, int times)
{
    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("path", path);
    body->setProperty ("fault", faultName (fault));

    // A times value of zero or less is left out, so the service applies its own default.
    if (times > 0)
        body->setProperty ("times", times);

    return control ("fault", body);
}

juce::Result StandinScope::setOversize (const juce::String& path, juce::int64 bytes, int times)
{
    return setSizedFault (path, "oversize", bytes, times);
}

juce::Result StandinScope::setStallAfter (const juce::String& path, juce::int64 bytes, int times)
{
    return setSizedFault (path, "stall_after", bytes, times);
}

juce::Result StandinScope::setDropAfter (const juce::String& path, juce::int64 bytes, int times)
{
    return setSizedFault (path, "drop_after", bytes, times);
}

std::vector<StandinRequest> StandinScope::requests() const
{
    // The scope name goes into the query unescaped; names from newScope contain only URL-safe
    // characters. Any failure yields an empty list.
    const auto answer = clientFor (service)->Get ("/__control/requests?scope=" + scopeName.toStdString());
    std::vector<StandinRequest> seen;

    if (! answer || answer->status != 200)
        return seen;

    const auto list = parsed (answer->body);

    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
            seen.push_back ({ entry["method"].toString(),
                              entry["path"].toString(),
                              entry["range"].isString() ? std::optional<juce::String> (entry["range"].toString()) : std::nullopt,
                              (int) entry["status"],
                              (juce::int64) entry["bytes_sent"] });

    return seen;
}

// Shared by the oversize, stall_after and drop_after faults, which differ only in the fault name
// sent with the byte count.
juce::Result StandinScope::setSizedFault (const juce::String& path, const char* fault, juce::int64 bytes, int times)
{
    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("path", path);
    body->setProperty ("fault", fault);
    body->setProperty ("bytes", bytes);

    if (times > 0)
        body->setProperty ("times", times);

    return control ("fault", body);
}

juce::Result StandinScope::advanceClock (juce::int64 seconds)
{
    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("advance_seconds", seconds);
    return control ("clock", body);
}

juce::Result StandinScope::offer (const juce::String& packageFilename)
{
    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("package", packageFilename);
    return control ("offer", body);
}

juce::Result StandinScope::setUpdate (const juce::String& variant)
{
    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("update", variant);
    return control ("update", body);
}

juce::Result StandinScope::setClub (const juce::String& variant)
{
    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("club", variant);
    return control ("club", body);
}

juce::String StandinScope::manifestUrl() const
{
    return siteUrl() + standinManifestPath;
}

juce::Result StandinScope::setPlus (const juce::String& endpoint, const juce::String& fault)
{
    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty (endpoint, fault);
    return control ("plus", body);
}

juce::Result StandinScope::expirePlusGrants()
{
    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("expire_grants", true);
    return control ("plus", body);
}

StandinScope::PlusRequests StandinScope::plusRequests() const
{
    juce::var answer;
    // Posting an empty body only reads the counters. A failure is caught by the assertion in debug
    // builds only; otherwise answer stays void and both counts read 0.
    const auto result = control ("plus", new juce::DynamicObject(), &answer);
    jassertquiet (result.wasOk());
    return { (int) answer["access_requests"], (int) answer["media_requests"] };
}

juce::Result StandinScope::reset()
{
    return control ("reset", new juce::DynamicObject());
}

juce::Result StandinScope::control (const juce::String& endpoint, juce::DynamicObject::Ptr body, juce::var* answerBody) const
{
    // Set last, the scope name replaces any same-named property a caller put in the body.
    body->setProperty ("scope", scopeName);

    const auto answer = clientFor (service)->Post (("/__control/" + endpoint).toStdString(), json (juce::var (body.get())), "application/json");

    // A transport failure is reported with httplib's error text.
    if (! answer)
        return juce::Result::fail ("the stand-in service did not answer: " + juce::String (httplib::to_string (answer.error())));

    // The failure text is the answer's "message" field, which is empty if the body lacks it.
    if (answer->status != 200)
        return juce::Result::fail (parsed (answer->body)["message"].toString());

    if (answerBody != nullptr)
        *answerBody = parsed (answer->body);

    return juce::Result::ok();
}
} // namespace kvl::test
