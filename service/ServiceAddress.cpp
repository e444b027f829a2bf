#include "service/ServiceAddress.h"

#include "kvl/BuildSettings.h"
#include "platform/UntrustedJson.h"

#include <cstdlib>

namespace kvl
{
juce::String accountServiceBaseUrl()
{
    // Set but empty, or not text, still overrides: no address is better
    // than a silent fall-back to another service.
    if (std::getenv ("KVL_CENTER_API_URL") != nullptr)
        return platform::environmentText ("KVL_CENTER_API_URL");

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
