/*
 * Checks what the service returns for product libraries, downloads, Club plans and store pages.
 * Tests sign in as one of three fixed accounts and compare the JSON answers with expected slugs,
 * versions and error codes. slugsOf and itemWithSlug read the products array of an answer.
 * Download addresses handed out by the service are fetched back through a client to check the
 * package itself, and a scope shows that those addresses lead back into it.
 */
#include "tests/standin/ServiceClient.h"

#include <set>

namespace kvl::test
{
namespace
{
    // One account's sign-in pair. The Club document test shows the three accounts below hold three
    // different plans.
    struct Credentials
    {
        const char* identifier;
        const char* password;
    };

    constexpr Credentials demo { "demo", "demo-velmira" };
    constexpr Credentials nina { "nina", "nina-solenne" };
    constexpr Credentials clubMember { "clubber", "club-member" };

    // Keeps the order the service listed, so tests can check ordering. An answer without a
    // products array gives an empty list.
    juce::StringArray slugsOf (const juce::var& products)
    {
        juce::StringArray slugs;

        if (const auto* array = products.getArray())
            for (const auto& product : *array)
                slugs.add (product["slug"].toString());

        return slugs;
    }

    // Returns the first product with that slug, or an empty var when none matches, so the checks
    // on its fields then fail.
    juce::var itemWithSlug (const juce::var& products, const juce::String& slug)
    {
        if (const auto* array = products.getArray())
            for (const auto& product : *array)
                if (product["slug"].toString() == slug)
                    return product;

        return {};
    }

    using LibraryTest = StandinTest;

    TEST_F (LibraryTest, DemoLibraryListsWhatWasBoughtThenWhatCameWithItThenClubAndFreeProducts)
    {
        auto service = client();
        const auto answer = service.get (ServiceClient::api ("/library?platform=macos"), signIn (demo.identifier, demo.password));

        ASSERT_EQ (answer.status, 200);
        EXPECT_EQ (answer.json["email"].toString(), standinDemoEmail);

        const auto& products = answer.json["products"];
        const auto slugs = slugsOf (products);

        // ASSERT stops the test before slugs[3] is read from a shorter list.
        ASSERT_GE (slugs.size(), 5);
        EXPECT_EQ (slugs[0], "tavrin-velmira");
        EXPECT_EQ (slugs[1], "drumforge_pro");
        EXPECT_EQ (slugs[2], "tavrin-kvl-orvane");
        EXPECT_EQ (slugs[3], "tavrin-velmira-fx");

        // The first three are owned. The items after them are listed without being owned, coming
        // with a bought product, through Club or as free products.
        for (const auto* slug : { "tavrin-velmira", "drumforge_pro", "tavrin-kvl-orvane" })
            EXPECT_TRUE (static_cast<bool> (itemWithSlug (products, slug)["owned"])) << slug;

        for (const auto* slug : { "tavrin-velmira-fx", "tavrin-solenne", "kvl-levelscope" })
            EXPECT_FALSE (static_cast<bool> (itemWithSlug (products, slug)["owned"])) << slug;

        // A product neither bought nor in the account's plan must be left out entirely, not listed
        // as unowned.
        EXPECT_FALSE (slugs.contains ("tavrin-brasswick")) << "not bought and not in the Club plan";

        // No entry with the -demo suffix may appear in the library.
        for (const auto& slug : slugs)
            EXPECT_FALSE (slug.endsWith ("-demo")) << slug;

        const auto velmira = itemWithSlug (products, "tavrin-velmira");
        EXPECT_EQ (velmira["current_version_macos"].toString(), "3.0.18");
        EXPECT_EQ (velmira["name"].toString(), "Velmira");
        EXPECT_EQ (velmira["kind"].toString(), "full");
        EXPECT_TRUE (velmira["release_notes"].toString().isNotEmpty());
        EXPECT_TRUE (velmira["update_highlights"].isArray());

        EXPECT_EQ (itemWithSlug (products, "drumforge_pro")["current_version"].toString(), "1.0.54");

        const auto orvane = itemWithSlug (products, "tavrin-kvl-orvane");
        // The general version and the macOS version can differ; here the general one is ahead.
        EXPECT_EQ (orvane["current_version"].toString(), "1.2.1");
        EXPECT_EQ (orvane["current_version_macos"].toString(), "1.2.0");
    }

    TEST_F (LibraryTest, EveryAccountsLibraryFollowsTheProgramsProductListRules)
    {
        // These shape rules are checked for all three accounts, whatever their plans.
        for (const auto& account : { demo, nina, clubMember })
        {
            SCOPED_TRACE (account.identifier);
            auto service = client();
            const auto answer = service.get (ServiceClient::api ("/library?platform=macos"), signIn (account.identifier, account.password));

            ASSERT_EQ (answer.status, 200);
            const auto* products = answer.json["products"].getArray();
            ASSERT_NE (products, nullptr);

            std::set<juce::String> seen;

            for (const auto& product : *products)
            {
                const auto slug = product["slug"].toString();
                // Slugs may only be lower-case letters, digits, underscore and hyphen, and never
                // empty.
                EXPECT_TRUE (slug.isNotEmpty() && slug.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789_-")) << slug;
                // insert reports false in .second when the slug is already in the set, which flags
                // a duplicate.
                EXPECT_TRUE (seen.insert (slug).second) << slug << " listed twice";
                EXPECT_TRUE (product["current_version"].isString()) << slug;
                EXPECT_TRUE (product["current_version_macos"].isString()) << slug;
                EXPECT_TRUE (product["owned"].isBool()) << slug;
            }
        }
    }

    TEST_F (LibraryTest, AnAccountWithoutClubGetsNoClubProducts)
    {
        auto service = client();
        const auto answer = service.get (ServiceClient::api ("/library?platform=macos"), signIn (nina.identifier, nina.password));

        ASSERT_EQ (answer.status, 200);
        // The account without Club must get exactly these four slugs in this order.
        EXPECT_EQ (slugsOf (answer.json["products"]),
                   juce::StringArray ({ "tavrin-solenne", "tavrin-kvl-bundle", "tavrin-brasswick", "kvl-levelscope" }));

        // A product without a macOS build offers no macOS version at all.
        const auto brasswick = itemWithSlug (answer.json["products"], "tavrin-brasswick");
        // The key must be present with an empty value rather than missing, so the field is always
        // a string.
        EXPECT_TRUE (brasswick.hasProperty ("current_version_macos"));
        EXPECT_TRUE (brasswick["current_version_macos"].toString().isEmpty());
    }

    TEST_F (LibraryTest, AnUnknownPlatformIsRefused)
    {
        auto service = client();
        // An unknown platform name is refused with 400 invalid_platform, the same as a missing
        // platform in the download tests.
        const auto answer = service.get (ServiceClient::api ("/library?platform=linux"), signIn (demo.identifier, demo.password));

        EXPECT_EQ (answer.status, 400);
        EXPECT_EQ (answer.json["code"].toString(), "invalid_platform");
    }

    using DownloadsAnswerTest = StandinTest;

    TEST_F (DownloadsAnswerTest, AnOwnedProductOffersItsPackageAtAnAddressOfTheService)
    {
        auto service = client();
        const auto answer = service.get (ServiceClient::api ("/products/tavrin-velmira/downloads?platform=macos"), signIn (demo.identifier, demo.password));

        ASSERT_EQ (answer.status, 200);
        EXPECT_EQ (answer.json["product"].toString(), "tavrin-velmira");
        EXPECT_EQ (answer.json["platform"].toString(), "macos");
        EXPECT_EQ (answer.json["current_version"].toString(), "3.0.18");
        EXPECT_TRUE (answer.json["message"].toString().isEmpty());

        const auto* downloads = answer.json["downloads"].getArray();
        ASSERT_NE (downloads, nullptr);
        ASSERT_EQ (downloads->size(), 1);

        const auto& package = downloads->getReference (0);
        EXPECT_EQ (package["filename"].toString(), "Velmira-3.0.18-macOS.pkg");
        EXPECT_EQ (package["version"].toString(), "3.0.18");
        EXPECT_EQ (package["platform"].toString(), "macos");

        const auto url = package["url"].toString();
        // The package address is on the service's own site, so the test strips the site prefix and
        // fetches the path with the same client.
        ASSERT_TRUE (url.startsWith (standin().siteUrl() + "/downloads/")) << url;

        const auto fetched = service.get (url.fromFirstOccurrenceOf (standin().siteUrl(), false, false));
        EXPECT_EQ (fetched.status, 200);
        EXPECT_EQ (fetched.header ("Content-Type"), "application/octet-stream");
        // The header, the body length and the size in the answer must all agree, so the listed
        // size is the real package size.
        EXPECT_EQ (fetched.header ("Content-Length"), package["size"].toString().toStdString());
        EXPECT_EQ (static_cast<juce::int64> (fetched.body.size()), static_cast<juce::int64> (package["size"]));
    }

    TEST_F (DownloadsAnswerTest, WhoMayDownloadWhat)
    {
        struct Case
        {
            Credentials account;
            const char* path;
            int status;
            const char* code; ///< of the error; empty for success
        };

        // A product that comes with a bought one and a free product both download; a Club-only
        // product gets not_owned on the product route. The Club route serves anything in the plan,
        // but not outside it (not_in_plan), and not to an account without a plan (no_club). A Club
        // member still cannot use the product route for a product they do not own.
        const Case cases[] {
            { demo, "/products/tavrin-velmira-fx/downloads?platform=macos", 200, "" }, // comes with Velmira
            { demo, "/products/kvl-levelscope/downloads?platform=macos", 200, "" }, // free
            { demo, "/products/tavrin-solenne/downloads?platform=macos", 403, "not_owned" }, // Club only
            { demo, "/products/no-such-product/downloads?platform=macos", 404, "unknown_product" },
            { demo, "/products/tavrin-velmira/downloads", 400, "invalid_platform" },
            { demo, "/club/downloads?product=tavrin-solenne&platform=macos", 200, "" },
            { demo, "/club/downloads?product=tavrin-velmira-fx&platform=macos", 200, "" },
            { demo, "/club/downloads?product=tavrin-brasswick&platform=macos", 403, "not_in_plan" },
            { nina, "/club/downloads?product=tavrin-solenne&platform=macos", 403, "no_club" },
            { clubMember, "/club/downloads?product=drumforge_pro&platform=macos", 200, "" },
            { clubMember, "/products/drumforge_pro/downloads?platform=macos", 403, "not_owned" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.account.identifier) + " " + c.path);
            auto service = client();
            const auto answer = service.get (ServiceClient::api (c.path), signIn (c.account.identifier, c.account.password));

            EXPECT_EQ (answer.status, c.status);
            // On success the expected code is empty, so the answer must carry no error code.
            EXPECT_EQ (answer.json["code"].toString(), c.code);

            if (c.status == 200)
            {
                EXPECT_GE (answer.json["downloads"].size(), 1);
            }
        }

        // The download route needs a session; an unsigned request gets 401.
        EXPECT_EQ (client().get (ServiceClient::api ("/products/tavrin-velmira/downloads?platform=macos")).status, 401);
    }

    TEST_F (DownloadsAnswerTest, PackagesFollowThePlatform)
    {
        auto service = client();
        const auto token = signIn (nina.identifier, nina.password);

        const auto mac = service.get (ServiceClient::api ("/products/tavrin-brasswick/downloads?platform=macos"), token);
        ASSERT_EQ (mac.status, 200);
        // On a platform without a build the answer is still 200, with no downloads, an empty
        // version and a non-empty message.
        EXPECT_EQ (mac.json["downloads"].size(), 0);
        EXPECT_TRUE (mac.json["current_version"].toString().isEmpty());
        EXPECT_TRUE (mac.json["message"].toString().isNotEmpty());

        // The same product on windows offers one .exe package and its own version.
        const auto windows = service.get (ServiceClient::api ("/products/tavrin-brasswick/downloads?platform=windows"), token);
        ASSERT_EQ (windows.status, 200);
        ASSERT_EQ (windows.json["downloads"].size(), 1);
        EXPECT_TRUE (windows.json["downloads"][0]["filename"].toString().endsWith (".exe"));
        EXPECT_EQ (windows.json["current_version"].toString(), "1.0.2");
    }

    TEST_F (DownloadsAnswerTest, AddressesInsideAScopeLeadBackIntoIt)
    {
        auto scope = standin().newScope ("downloads");
        auto service = ServiceClient::inScope (standin(), scope);
        const auto answer = service.get (ServiceClient::api ("/products/drumforge_pro/downloads?platform=macos"), signIn (demo.identifier, demo.password));

        ASSERT_EQ (answer.status, 200);
        const auto url = answer.json["downloads"][0]["url"].toString();
        // Inside a scope, handed-out addresses start with the scope's site address, not the plain
        // site address.
        ASSERT_TRUE (url.startsWith (scope.siteUrl() + "/downloads/")) << url;

        // A fault on the package inside the scope reaches the address handed out.
        ASSERT_TRUE (scope.setFault ("/downloads/Drumforge-1.0.54-macOS.dmg", StandinFault::page).wasOk());
        // A plain client fetching that address gets the fault page, shown by the HTML content
        // type. So the address itself carries the scope, since the fault was set only there.
        auto plain = client();
        const auto fetched = plain.get (url.fromFirstOccurrenceOf (standin().siteUrl(), false, false));
        EXPECT_EQ (fetched.header ("Content-Type"), "text/html; charset=utf-8");
    }

    using ClubTest = StandinTest;

    TEST_F (ClubTest, PricesArePublic)
    {
        auto service = client();
        const auto answer = service.get (ServiceClient::api ("/club/prices"));

        ASSERT_EQ (answer.status, 200);
        const auto& plans = answer.json["plans"];
        // Exactly two plans, club first then plus, and price_minor must be an integer rather than
        // a float or string.
        ASSERT_EQ (plans.size(), 2);

        const auto& club = plans[0];
        EXPECT_EQ (club["plan"].toString(), "club");
        EXPECT_TRUE (club["price_minor"].isInt());
        EXPECT_EQ (static_cast<int> (club["price_minor"]), 999);
        EXPECT_EQ (club["currency"].toString(), "EUR");
        EXPECT_EQ (club["interval"].toString(), "month");
        EXPECT_TRUE (club["tax_included"].isBool() && static_cast<bool> (club["tax_included"]));
        EXPECT_EQ (plans[1]["plan"].toString(), "plus");
    }

    TEST_F (ClubTest, TheClubDocumentFollowsTheAccountsPlan)
    {
        struct Case
        {
            Credentials account;
            const char* plan;
            bool products;
            bool exclusiveContent;
        };

        // Plus sees products and exclusive content, club sees products only, and no plan sees
        // neither. Every account sees available set true and both plans.
        for (const auto& c : { Case { demo, "plus", true, true }, Case { clubMember, "club", true, false }, Case { nina, "none", false, false } })
        {
            SCOPED_TRACE (c.account.identifier);
            auto service = client();
            const auto answer = service.get (ServiceClient::api ("/club"), signIn (c.account.identifier, c.account.password));

            ASSERT_EQ (answer.status, 200);
            EXPECT_TRUE (answer.json["available"].isBool() && static_cast<bool> (answer.json["available"]));
            EXPECT_EQ (answer.json["plan"].toString(), c.plan);
            EXPECT_EQ (answer.json["plans"].size(), 2);
            EXPECT_EQ (answer.json["products"].size() > 0, c.products);
            EXPECT_EQ (answer.json["exclusive_content"].size() > 0, c.exclusiveContent);

            if (c.exclusiveContent)
            {
                EXPECT_TRUE (answer.json["exclusive_content"][0]["name"].toString().isNotEmpty());
            }
        }

        // Unlike the public prices, the Club document needs a session.
        EXPECT_EQ (client().get (ServiceClient::api ("/club")).status, 401);
    }

    using StorePageTest = StandinTest;

    TEST_F (StorePageTest, TheCatalogsAddressesLandOnPages)
    {
        struct Case
        {
            const char* path;
            int status;
            const char* text;
        };

        // Every store page answers in HTML. A product page keeps its query string and shows its
        // value, and an unknown product gets a 404 page.
        const Case cases[] {
            { "/tienda/producto/tavrin-velmira/", 200, "Velmira" },
            { "/tienda/producto/tavrin-velmira/?attribute_plataforma=DEMO%20macOS", 200, "DEMO macOS" },
            { "/productos/drumforge_pro/?lang=en", 200, "Drumforge" },
            { "/tienda/my-account/", 200, "Mi cuenta" },
            { "/tienda/producto/no-such-product/", 404, "" },
        };

        auto service = client();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.path);
            const auto answer = service.get (c.path);

            EXPECT_EQ (answer.status, c.status);
            EXPECT_EQ (answer.header ("Content-Type"), "text/html; charset=utf-8");
            // For the 404 case the text is empty, and find of an empty string returns 0, so this
            // check passes for any body.
            EXPECT_NE (answer.body.find (c.text), std::string::npos);
        }
    }
} // namespace
} // namespace kvl::test
