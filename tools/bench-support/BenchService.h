#pragma once

#include <juce_core/juce_core.h>

namespace kvl
{
class ApiClient;
}

namespace kvl::bench
{
/** A stand-in service of the benchmark's own, listening on loopback until
    the object is destroyed. */
class BenchService
{
public:
    BenchService() = default;
    ~BenchService();

    /** Starts the service with its state in `stateFolder` and the extra
        command-line arguments, and waits up to `waitSeconds` until it
        listens (making large fixtures on a first start takes a while). On
        success this process trusts the service's certificate. */
    juce::Result start (const juce::File& stateFolder, const juce::StringArray& extraArguments, int waitSeconds);

    /** "https://127.0.0.1:<port>/wp-json/kvl-center/v1" */
    const juce::String& baseUrl() const { return base; }

    /** "https://127.0.0.1:<port>" */
    juce::String siteUrl() const;

    /** The certificate authority the service's certificate is issued by. */
    juce::File caFile() const;

    /** Signs `client` in as the demo account (Club plan "plus"). */
    static juce::Result signInAsDemo (ApiClient& client);

private:
    juce::File state;
    juce::ChildProcess process;
    juce::String base;

    JUCE_DECLARE_NON_COPYABLE (BenchService)
};
} // namespace kvl::bench
