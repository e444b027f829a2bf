/*
 * Builds the web addresses the program opens or calls, each from a host fixed at build time.
 */
#include "ui/ServiceAddress.h"

#include "kvl/BuildSettings.h"

#include <cstdlib>

namespace kvl
{
juce::String accountServiceBaseUrl()
{
    // A value set in this environment variable replaces the built-in service address and is used
    // exactly as given.
    if (const auto* configured = std::getenv ("KVL_CENTER_API_URL"))
        return juce::String::fromUTF8 (configured);

    return "https://" + juce::String (build::vendorSiteHost) + "/wp-json/kvl-center/v1";
}

juce::String productWebsiteUrl()
{
    return "https://" + juce::String (build::productPagesHost) + "/";
}

juce::String clubAccountPageUrl()
{
    return "https://" + juce::String (build::vendorSiteHost) + "/tienda/my-account/";
}
} // namespace kvl
