#pragma once

#include <juce_core/juce_core.h>

namespace kvl
{
/** The account service's base URL: the environment variable
    KVL_CENTER_API_URL whenever it exists (an empty value gives an empty
    URL, so no request can reach a service), else the vendor site's
    "/wp-json/kvl-center/v1". */
juce::String accountServiceBaseUrl();

/** The vendor's product website, opened by the sidebar's website button. */
juce::String productWebsiteUrl();

/** The vendor's account page, where the Club subscription is managed. */
juce::String clubAccountPageUrl();
} // namespace kvl
