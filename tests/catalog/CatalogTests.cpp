/*
 * Checks the catalog layer through its public functions: parseCatalog turning JSON text into
 * Product rows, validateCatalogResponse judging a parsed server reply, belongsInLibrary and
 * packagePlatform, and the built-in rows returned by catalog(). Most tests are tables that pair an
 * input with the expected fields or exact error text, and each loop streams the input into a
 * failing assertion so the broken row can be found. The built-in tests pin the entries other code
 * relies on and check rules that span rows, such as unique slugs and bundle identifiers and each
 * demo having a matching full product.
 */
#include "catalog/Catalog.h"
#include "kvl/BuildSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using kvl::Product;

// Linear search by exact, case-sensitive slug that returns a pointer into the given vector, valid
// only while that vector lives. With duplicate slugs the first match wins, and nullptr lets
// callers ASSERT_NE before dereferencing.
const Product* find (const std::vector<Product>& products, const juce::String& slug)
{
    for (const auto& product : products)
        if (product.slug == slug)
            return &product;

    return nullptr;
}

//==============================================================================
TEST (CatalogParse, EveryKeyGoesToItsField)
{
    // One element carrying the known keys plus an unknown one; the unknown key must not stop the
    // element from parsing.
    const auto products = kvl::parseCatalog (R"([{
            "slug": "tavrin-x", "name": "X", "kind": "full", "bundleId": "com.tavrin.x",
            "boxImage": "X-Box.png", "storeUrl": "https://s/x/", "demoMacUrl": "https://s/x/?demo",
            "demoWindowsUrl": "https://s/x/?win", "productUrl": "https://p/x/", "includes": ["y"],
            "includedWith": "tavrin-w", "currentVersion": "1.2.3",
            "fileNames": ["X", "X Extra"], "applicationNames": ["X App"],
            "windowsExecutablePaths": ["TAVRIN/X/X.exe"], "sharedBundle": true, "unknown": 5 }])");

    ASSERT_EQ (products.size(), 1u);
    const auto& p = products.front();
    EXPECT_EQ (p.slug, "tavrin-x");
    EXPECT_EQ (p.name, "X");
    EXPECT_EQ (p.kind, "full");
    EXPECT_EQ (p.bundleId, "com.tavrin.x");
    EXPECT_EQ (p.boxImage, "X-Box.png");
    EXPECT_EQ (p.storeUrl, "https://s/x/");
    EXPECT_EQ (p.demoMacUrl, "https://s/x/?demo");
    EXPECT_EQ (p.productUrl, "https://p/x/");
    EXPECT_EQ (p.includedWith, "tavrin-w");
    EXPECT_EQ (p.currentVersion, "1.2.3");
    EXPECT_EQ (p.fileNames, juce::StringArray ({ "X", "X Extra" }));
    EXPECT_EQ (p.applicationNames, juce::StringArray ({ "X App" }));
    EXPECT_EQ (p.windowsExecutablePaths, juce::StringArray ({ "TAVRIN/X/X.exe" }));
    EXPECT_TRUE (p.sharedBundle);
}

// Parsing is lenient per element. A missing key gives an empty string, false or an empty list, and
// a scalar of another type becomes its text, so 3 gives "3" and 1.5 gives "1.5". A list key that
// holds a string or an object gives an empty list rather than a one-item list.
TEST (CatalogParse, MissingAndOddlyTypedKeysGiveDefaultsOrText)
{
    const auto products = kvl::parseCatalog (R"([
            { "slug": "a" },
            { "slug": "b", "name": 3, "currentVersion": 1.5, "fileNames": "not a list",
              "applicationNames": { "a": 1 }, "windowsExecutablePaths": [7, "w.exe", true] },
            42,
            { "slug": "c", "kind": "bundle-of-sorts" }
        ])");

    // No element is rejected, whatever it holds, and document order is kept.
    ASSERT_EQ (products.size(), 4u);
    EXPECT_EQ (products[0].slug, "a");
    EXPECT_EQ (products[0].name, "");
    EXPECT_TRUE (products[0].applicationNames.isEmpty());
    EXPECT_TRUE (products[0].fileNames.isEmpty());
    EXPECT_FALSE (products[0].sharedBundle);

    EXPECT_EQ (products[1].name, "3");
    EXPECT_EQ (products[1].currentVersion, "1.5");
    EXPECT_TRUE (products[1].fileNames.isEmpty());
    EXPECT_TRUE (products[1].applicationNames.isEmpty());
    // Each array element is converted on its own, so the mixed array [7, "w.exe", true] keeps
    // three entries in order: "7", "w.exe" and "1".
    EXPECT_EQ (products[1].windowsExecutablePaths, juce::StringArray ({ "7", "w.exe", "1" }));

    // The bare number 42 still becomes a product, with every field at its default.
    EXPECT_EQ (products[2].slug, "");
    EXPECT_EQ (products[3].kind, "bundle-of-sorts");
}

// Only the {vendor-site} and {product-pages} placeholders in the web-address fields are replaced
// by the build's hosts. The same token in name is kept as written, so substitution is done per
// field and not over the whole document.
TEST (CatalogParse, WebAddressesTakeTheHostsOfTheBuild)
{
    const auto products = kvl::parseCatalog (R"([{
            "storeUrl": "https://{vendor-site}/tienda/producto/x/",
            "demoMacUrl": "https://{vendor-site}/tienda/producto/x/?attribute_plataforma=DEMO%20macOS",
            "productUrl": "https://{product-pages}/productos/x/",
            "name": "{vendor-site}" }])");

    ASSERT_EQ (products.size(), 1u);
    const juce::String site (kvl::build::vendorSiteHost), pages (kvl::build::productPagesHost);
    EXPECT_EQ (products[0].storeUrl, "https://" + site + "/tienda/producto/x/");
    EXPECT_EQ (products[0].demoMacUrl, "https://" + site + "/tienda/producto/x/?attribute_plataforma=DEMO%20macOS");
    EXPECT_EQ (products[0].productUrl, "https://" + pages + "/productos/x/");
    EXPECT_EQ (products[0].name, "{vendor-site}");
}

// Text that does not parse as a JSON array gives an empty vector rather than an error. This covers
// an empty string, an object, a bare string and an array cut off before its closing bracket. An
// empty array gives the same result, so callers cannot tell the two apart from the return value.
TEST (CatalogParse, DocumentsThatAreNotAnArrayGiveAnEmptyCatalog)
{
    for (const auto* text : { "", "not json", "{\"slug\": \"a\"}", "\"text\"", "[{\"slug\": \"a\"" })
        EXPECT_TRUE (kvl::parseCatalog (text).empty()) << text;

    EXPECT_TRUE (kvl::parseCatalog ("[]").empty());
}

//==============================================================================
TEST (CatalogResponse, ValidationFollowsTheFirstFailingElement)
{
    // The messages are compared as exact text against getErrorMessage, so any change in the
    // validator's wording breaks these cases.
    const juce::String invalidCatalog ("La API no ha devuelto un catalogo valido.");
    const juce::String invalidProducts ("El catalogo contiene productos invalidos.");
    const juce::String invalidVersion ("El catalogo contiene una version invalida.");

    struct Case
    {
        const char* json;
        juce::String error; // empty: valid
    };

    // The reply must be an object whose products value is an array, or the first message applies.
    // Each element must be an object whose slug is not empty, not repeated and made only of
    // lowercase letters, digits, hyphen and underscore, or the second applies. A current_version
    // that is present but not a string gives the third. A numeric slug such as 7 passes, and so
    // does an empty version string. Within one element the slug is judged before the version, as
    // the last case shows.
    const Case cases[] = {
        { R"({"products": []})", {} },
        { R"({"products": [{"slug": "a-b_9", "current_version": "1.0"}, {"slug": "c"}]})", {} },
        { R"({"products": [{"slug": "a", "current_version": ""}]})", {} },
        { R"({"products": [{"slug": 7}]})", {} },
        { R"({"products": {}})", invalidCatalog },
        { R"({"products": "a"})", invalidCatalog },
        { R"({"items": []})", invalidCatalog },
        { R"([{"products": []}])", invalidCatalog },
        { R"("products")", invalidCatalog },
        { R"({"products": [{"slug": "a-b"}, {"slug": "a-b"}]})", invalidProducts },
        { R"({"products": [{"slug": "Velmira"}]})", invalidProducts },
        { R"({"products": [{"slug": "a b"}]})", invalidProducts },
        { R"({"products": [{"slug": "a/b"}]})", invalidProducts },
        { R"({"products": [{"slug": ""}]})", invalidProducts },
        { R"({"products": [{"name": "no slug"}]})", invalidProducts },
        { R"({"products": ["tavrin-velmira"]})", invalidProducts },
        { R"({"products": [["tavrin-velmira"]]})", invalidProducts },
        { R"({"products": [{"slug": "a", "current_version": 3}]})", invalidVersion },
        { R"({"products": [{"slug": "a", "current_version": null}]})", invalidVersion },
        { R"({"products": [{"slug": "a", "current_version": ["1.0"]}]})", invalidVersion },
        // The first failing element decides; later ones are not looked at.
        { R"({"products": [{"slug": "a", "current_version": 3}, {"slug": "A"}]})", invalidVersion },
        { R"({"products": [{"slug": "A", "current_version": 3}]})", invalidProducts },
    };

    for (const auto& c : cases)
    {
        // The text goes through juce::JSON::parse first; the validator works on the resulting var,
        // not on the text.
        const auto result = kvl::validateCatalogResponse (juce::JSON::parse (c.json));
        EXPECT_EQ (result.getErrorMessage(), c.error) << c.json;
        // Checking wasOk as well as the message catches a failure that carries empty text.
        EXPECT_EQ (result.wasOk(), c.error.isEmpty()) << c.json;
    }
}

// Kinds are matched case-sensitively. A full row is always in the library, while demo and free
// rows are in it only once installed. Any other kind, including "Full" and an empty string, never
// is.
TEST (CatalogResponse, ProductKindsAndInstallationsDecideTheLibrarySection)
{
    struct Case
    {
        const char* kind;
        bool installed;
        bool inLibrary;
    };

    const Case cases[] = {
        { "full", false, true },
        { "full", true, true },
        { "demo", false, false },
        { "demo", true, true },
        { "free", false, false },
        { "free", true, true },
        { "Full", false, false },
        { "", false, false },
    };

    for (const auto& c : cases)
    {
        Product product;
        product.kind = c.kind;
        EXPECT_EQ (kvl::belongsInLibrary (product, c.installed), c.inLibrary) << c.kind << " " << c.installed;
    }

    EXPECT_EQ (kvl::packagePlatform(), "macos");
}

//==============================================================================
TEST (BuiltInCatalog, SpecialEntriesCarryTheValuesTheProgramReliesOn)
{
    // products is a local value, so the pointers find returns stay valid until the end of the
    // test.
    const auto products = kvl::catalog();

    const auto* flagship = find (products, "tavrin-velmira");
    ASSERT_NE (flagship, nullptr);
    EXPECT_EQ (flagship->name, "Velmira");
    EXPECT_EQ (flagship->kind, "full");

    // The companion entry points at the flagship through includedWith and has no macOS demo link.
    // Its version, file names and application names are pinned exactly.
    const auto* companion = find (products, "tavrin-velmira-fx");
    ASSERT_NE (companion, nullptr);
    EXPECT_EQ (companion->name, "Velmira FX");
    EXPECT_EQ (companion->kind, "full");
    EXPECT_EQ (companion->includedWith, "tavrin-velmira");
    EXPECT_EQ (companion->currentVersion, "3.0.18");
    EXPECT_EQ (companion->fileNames, juce::StringArray ({ "Velmira FX" }));
    EXPECT_EQ (companion->applicationNames, juce::StringArray ({ "Velmira FX" }));
    EXPECT_EQ (companion->demoMacUrl, "");

    // The shared effect bundle has sharedBundle set and no demo link, unlike its members checked
    // below.
    const auto* bundle = find (products, "tavrin-kvl-bundle");
    ASSERT_NE (bundle, nullptr);
    EXPECT_EQ (bundle->name, "KVL Bundle FX");
    EXPECT_EQ (bundle->kind, "full");
    EXPECT_TRUE (bundle->sharedBundle);
    EXPECT_EQ (bundle->demoMacUrl, "");

    const std::map<juce::String, juce::String> members { { "tavrin-kvl-orvane", "KVL Orvane" },
                                                         { "tavrin-kvl-pellum", "KVL Pellum" },
                                                         { "tavrin-kvl-quirra", "KVL Quirra" } };

    // Each member must be a shared-bundle full product with a demo link and a separate row whose
    // slug is its own plus "-demo".
    for (const auto& [slug, name] : members)
    {
        const auto* member = find (products, slug);
        ASSERT_NE (member, nullptr) << slug;
        EXPECT_EQ (member->name, name);
        EXPECT_EQ (member->kind, "full");
        EXPECT_TRUE (member->sharedBundle);
        EXPECT_NE (member->demoMacUrl, "");
        EXPECT_NE (find (products, slug + "-demo"), nullptr) << slug;
    }

    const auto* levelScope = find (products, "kvl-levelscope");
    ASSERT_NE (levelScope, nullptr);
    EXPECT_EQ (levelScope->name, "KVL LevelScope");
    EXPECT_EQ (levelScope->kind, "free");
    EXPECT_EQ (levelScope->applicationNames, juce::StringArray ({ "KVL LevelScope" }));
    EXPECT_EQ (levelScope->demoMacUrl, "");

    // This slug with an underscore has a display name without the suffix, so a slug cannot be
    // derived from a name.
    const auto* drums = find (products, "drumforge_pro");
    ASSERT_NE (drums, nullptr);
    EXPECT_EQ (drums->name, "Drumforge");
    EXPECT_EQ (drums->kind, "full");
}

// Rules every built-in row must keep. The second member of set::insert's result is false on a
// repeat, so a duplicate slug or bundle identifier fails at the row that repeats it, and
// SCOPED_TRACE names that row in every failure below.
TEST (BuiltInCatalog, RowsAreConsistent)
{
    const auto products = kvl::catalog();
    ASSERT_FALSE (products.empty());

    std::set<juce::String> slugs, bundleIds;

    for (const auto& p : products)
    {
        SCOPED_TRACE (p.slug.toStdString());
        EXPECT_TRUE (slugs.insert (p.slug).second);
        EXPECT_TRUE (bundleIds.insert (p.bundleId).second);
        // The slug alphabet matches what validateCatalogResponse accepts, and emptiness is checked
        // separately from the character set.
        EXPECT_TRUE (p.slug.isNotEmpty() && p.slug.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789_-"));
        EXPECT_TRUE (p.kind == "full" || p.kind == "demo" || p.kind == "free");
        EXPECT_TRUE (p.bundleId.startsWith ("com.tavrin."));
        EXPECT_FALSE (p.fileNames.isEmpty());
        EXPECT_TRUE (p.storeUrl.startsWith ("https://" + juce::String (kvl::build::vendorSiteHost) + "/")) << p.storeUrl;
        EXPECT_TRUE (p.productUrl.startsWith ("https://" + juce::String (kvl::build::productPagesHost) + "/")) << p.productUrl;

        for (const auto& path : p.windowsExecutablePaths)
            EXPECT_TRUE (path.startsWith ("TAVRIN/") && path.endsWith (".exe")) << path;

        if (p.demoMacUrl.isNotEmpty())
        {
            EXPECT_EQ (p.demoMacUrl, p.storeUrl + "?attribute_plataforma=DEMO%20macOS");
        }
    }

    // A demo is its full product with " Demo" appended, sharing picture and pages.
    for (const auto& demo : products)
    {
        if (demo.kind != "demo")
            continue;

        SCOPED_TRACE (demo.slug.toStdString());
        const Product* full = nullptr;

        // Pairing is by display name, not by slug: a demo named "X Demo" matches the full row
        // named "X". If several full rows share that name, the last one wins.
        for (const auto& p : products)
            if (p.kind == "full" && p.name + " Demo" == demo.name)
                full = &p;

        ASSERT_NE (full, nullptr);
        EXPECT_EQ (demo.boxImage, full->boxImage);
        EXPECT_EQ (demo.storeUrl, full->storeUrl);
        EXPECT_EQ (demo.productUrl, full->productUrl);
        // The demo needs its own bundle identifier, because installations are matched by exact
        // identifier and would otherwise be counted for both rows.
        EXPECT_NE (demo.bundleId, full->bundleId);
        EXPECT_FALSE (demo.demoMacUrl.isEmpty());
        EXPECT_FALSE (demo.sharedBundle);
    }
}

TEST (BuiltInCatalog, EveryBoxPictureIsInTheResources)
{
    // KVL_TEST_BOXES_DIR is a compile-time definition naming the folder that holds the box
    // pictures.
    const juce::File boxes (KVL_TEST_BOXES_DIR);
    std::set<juce::String> pictures;

    for (const auto& p : kvl::catalog())
    {
        EXPECT_TRUE (p.boxImage.endsWith (".png")) << p.slug;
        EXPECT_TRUE (boxes.getChildFile (p.boxImage).existsAsFile()) << p.boxImage;
        // Collected in a set so that demos reusing their full product's picture count once toward
        // the total below.
        pictures.insert (p.boxImage);
    }

    // One picture per product, demos sharing their full product's.
    EXPECT_EQ (pictures.size(), 11u);
}
} // namespace
