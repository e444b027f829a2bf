/*
 * Decides which URLs the updater may fetch from, and builds the manifest's address from the
 * build's vendor host. allowedUrl passes the vendor hosts to allowedUrlForHosts, and the check,
 * the download and the installer rules call it before any connection.
 */
#include "update/UpdateDetail.h"

#include "kvl/BuildSettings.h"

namespace kvl::update
{
namespace detail
{
    namespace
    {
        juce::String hostWithoutPort (const juce::String& hostAndPort)
        {
            // "Example.COM:443 " becomes "example.com".
            return hostAndPort.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
        }

        // What follows "scheme://"; empty when the URL is neither http nor https.
        juce::String afterScheme (const juce::String& url)
        {
            for (const auto* scheme : { "https://", "http://" })
                if (url.startsWithIgnoreCase (scheme))
                    return url.substring (juce::String (scheme).length());

            return {};
        }
    } // namespace

    juce::StringArray vendorHosts()
    {
        return { hostWithoutPort (kvl::build::vendorSiteHost), hostWithoutPort (kvl::build::productPagesHost) };
    }

    bool allowedUrlForHosts (const juce::String& url, bool allowLoopback, const juce::StringArray& trustedHosts)
    {
        // No fragments and no user information, which could make the host
        // read differently to a reader and to the transport.
        if (url.isEmpty() || url.containsAnyOf ("#@"))
            return false;

        const auto rest = afterScheme (url);
        const auto hostEnd = rest.indexOfAnyOf ("/?:");
        const auto host = (hostEnd < 0 ? rest : rest.substring (0, hostEnd)).toLowerCase();

        if (host.isEmpty())
            return false;

        if (url.startsWithIgnoreCase ("https://") && trustedHosts.contains (host))
            return true;

        // Loopback needs the flag and may use plain http; a vendor host over http is refused.
        return allowLoopback && (host == "localhost" || host == "127.0.0.1");
    }

    bool allowedUrl (const juce::String& url, bool allowLoopback)
    {
        return allowedUrlForHosts (url, allowLoopback, vendorHosts());
    }

    juce::String urlPath (const juce::String& url)
    {
        const auto rest = url.fromFirstOccurrenceOf ("//", false, false);
        const auto pathStart = rest.indexOfChar ('/');
        const auto queryStart = rest.indexOfChar ('?');

        if (pathStart < 0 || (queryStart >= 0 && queryStart < pathStart))
            return {};

        return queryStart < 0 ? rest.substring (pathStart) : rest.substring (pathStart, queryStart);
    }
} // namespace detail

juce::String manifestUrl()
{
    // The manifest is always fetched over https from the vendor site's channel folder.
    return juce::String ("https://") + kvl::build::vendorSiteHost + detail::channelFolderPath + detail::manifestName;
}
} // namespace kvl::update
