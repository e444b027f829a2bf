/*
 * Tests the separate rules behind manifest checks: version syntax and order, strict base64
 * decoding with a byte limit, which URLs the host rule allows, and extracting a URL's path. Each
 * test walks a table of inputs and expected results, and every failure reports the input that
 * caused it.
 */
#include "update/UpdateDetail.h"

#include "kvl/BuildSettings.h"

#include <gtest/gtest.h>

namespace
{
using namespace kvl::update;

TEST (UpdateRules, VersionsAndTheirOrder)
{
    struct Valid
    {
        const char* text;
        bool valid;
    };

    // A valid version has three or four dot-separated groups of ASCII digits, each at most 9999,
    // with nothing before, between or after them.
    const Valid versions[] = {
        { "1.2.3", true },
        { "1.2.3.4", true },
        { "01.002.0003", true },
        { "9999.9999.9999.9999", true },
        { "1.2", false },
        { "1.2.3.4.5", false },
        { "10000.0.0", false },
        { "1..3", false },
        { "1.2.3.", false },
        { " 1.2.3", false },
        { "1.2.3\n", false },
        { "v1.2.3", false },
        { "1.2.3-beta", false },
        { "1.2.\xd9\xa3", false }, // an Arabic-Indic digit
        { "dev", false },
        { "", false },
    };

    for (const auto& v : versions)
        EXPECT_EQ (detail::validVersion (juce::String::fromUTF8 (v.text)), v.valid) << v.text;

    struct Order
    {
        const char* candidate;
        const char* current;
        bool newer;
    };

    const Order orders[] = {
        { "1.2.10", "1.2.9", true },
        { "1.2.9", "1.2.10", false },
        { "1.2.3.1", "1.2.3", true },
        { "1.2.3", "1.2.3.1", false },
        { "1.2.3.0", "1.2.3", false },
        { "01.002.0003", "1.2.3", false },
        { "1.2.4", "01.002.0003", true },
        { "2.0.0", "1.9999.9999.9999", true },
        { "1.3", "1.2.0", false },
        { "1.3.0", "dev", false },
    };

    for (const auto& o : orders)
        EXPECT_EQ (newerVersion (o.candidate, o.current), o.newer) << o.candidate << " vs " << o.current;
}

TEST (UpdateRules, StrictBase64)
{
    struct Case
    {
        const char* text;
        size_t maxBytes;
        bool accepted;
        const char* decoded;
    };

    // Padding must be exact and present, with no whitespace, URL-safe characters or data after it.
    // The decoded length may not exceed maxBytes: "KVL!" is 4 bytes, so a limit of 3 refuses it.
    const Case cases[] = {
        { "S1ZM", 3, true, "KVL" },
        { "S1ZMIQ==", 4, true, "KVL!" },
        { "S1ZMIQ==", 3, false, "" },
        { "S1ZMISE=", 5, true, "KVL!!" },
        { "", 8, false, "" },
        { "S1ZMIQ", 8, false, "" },
        { "S1ZMIQ=", 8, false, "" },
        { "S1ZMIQ===", 8, false, "" },
        { "S1ZM\nIQ==", 8, false, "" },
        { " S1ZMIQ==", 8, false, "" },
        { "S1ZMIQ== ", 8, false, "" },
        { "S1Z-", 8, false, "" },
        { "S1ZM IQ==", 8, false, "" },
        { "S1ZMIQ==S1ZM", 8, false, "" },
    };

    for (const auto& c : cases)
    {
        // Starts non-empty to show that a refused input leaves the vector empty and an accepted
        // one replaces its contents rather than appending.
        std::vector<unsigned char> bytes { 'x' };
        EXPECT_EQ (detail::decodeBase64 (c.text, bytes, c.maxBytes), c.accepted) << c.text;
        EXPECT_EQ (std::string (bytes.begin(), bytes.end()), c.decoded) << c.text;
    }
}

TEST (UpdateRules, UrlRule)
{
    const juce::StringArray hosts { "www.example.com", "products.example.com" };

    struct Case
    {
        const char* url;
        bool loopback;
        bool allowed;
    };

    const Case cases[] = {
        { "https://www.example.com/a.pkg", false, true },
        { "https://products.example.com/a.pkg", false, true },
        { "HTTPS://WWW.EXAMPLE.COM/a.pkg", false, true },
        { "https://www.example.com:8443/a.pkg", false, true },
        { "https://www.example.com?x", false, true },
        { "https://www.example.com", false, true },
        { "http://www.example.com/a.pkg", false, false },
        { "http://www.example.com/a.pkg", true, false },
        { "ftp://www.example.com/a.pkg", false, false },
        { "www.example.com/a.pkg", false, false },
        { "https://www.example.com.evil.net/a.pkg", false, false },
        { "https://evil.net/www.example.com/a.pkg", false, false },
        { "https://www.example.com@evil.net/a.pkg", false, false },
        { "https://evil.net/#https://www.example.com/", false, false },
        { "https://www.example.com/a.pkg#x", false, false },
        { "https:///a.pkg", false, false },
        { "https://", false, false },
        { "", false, false },
        { "http://127.0.0.1:8080/a.pkg", true, true },
        { "http://LOCALHOST/a.pkg", true, true },
        { "https://localhost/a.pkg", true, true },
        { "http://127.0.0.1/a.pkg", false, false },
        { "https://localhost/a.pkg", false, false },
        { "http://127.0.0.1.evil.net/a.pkg", true, false },
        { "http://127.0.0.2/a.pkg", true, false },
        { "http://[::1]/a.pkg", true, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (detail::allowedUrlForHosts (c.url, c.loopback, hosts), c.allowed) << c.url << " loopback " << c.loopback;

    // The build's own settings carry a port; the rule compares names only.
    EXPECT_TRUE (detail::allowedUrl (manifestUrl(), false)) << manifestUrl();
    // Pins the manifest's path on the vendor site, so any change to that path in the settings
    // fails here.
    EXPECT_TRUE (manifestUrl().endsWith ("/wp-content/uploads/kvl-center/updates/stable.json"));
}

TEST (UpdateRules, UrlPath)
{
    struct Case
    {
        const char* url;
        const char* path;
    };

    // The path starts after host and port and stops at the query; a URL with no path gives the
    // empty string.
    const Case cases[] = {
        { "https://h/a/b.pkg", "/a/b.pkg" },
        { "https://h:443/a/b.pkg?x=/c.pkg", "/a/b.pkg" },
        { "https://h?x=/b.pkg", "" },
        { "https://h", "" },
        { "https://h/", "/" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (detail::urlPath (c.url), c.path) << c.url;
}
} // namespace
