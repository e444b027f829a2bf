/*
 * Reads the embedded product list into Product records, filling in web hosts from the build
 * settings. It also checks the product list the account service answers. Parsing is lenient: a
 * missing field becomes an empty string or an empty array, and a document that is not an array
 * gives no products. Validation is strict and fails on the first bad element.
 */
#include "catalog/Catalog.h"

#include "KvlBinaryData.h"
#include "kvl/BuildSettings.h"

#include <set>

namespace kvl
{
namespace
{
    juce::StringArray strings (const juce::var& value)
    {
        juce::StringArray result;

        // Anything that is not an array, including a missing property, gives an empty list;
        // elements are converted to text as they stand.
        if (const auto* array = value.getArray())
            for (const auto& element : *array)
                result.add (element.toString());

        return result;
    }

    // The catalog names the vendor's hosts by placeholder, so that the build,
    // not the document, decides where the store and product pages live.
    juce::String webAddress (const juce::var& value)
    {
        // Every occurrence of each placeholder is replaced; text without placeholders passes
        // through unchanged.
        return value.toString()
            .replace ("{vendor-site}", build::vendorSiteHost)
            .replace ("{product-pages}", build::productPagesHost);
    }

    Product productFrom (const juce::var& element)
    {
        Product product;
        product.slug = element["slug"].toString();
        product.name = element["name"].toString();
        product.kind = element["kind"].toString();
        product.bundleId = element["bundleId"].toString();
        product.boxImage = element["boxImage"].toString();
        product.storeUrl = webAddress (element["storeUrl"]);
        product.demoMacUrl = webAddress (element["demoMacUrl"]);
        product.productUrl = webAddress (element["productUrl"]);
        product.includedWith = element["includedWith"].toString();
        product.currentVersion = element["currentVersion"].toString();
        product.fileNames = strings (element["fileNames"]);
        product.applicationNames = strings (element["applicationNames"]);
        product.windowsExecutablePaths = strings (element["windowsExecutablePaths"]);
        // A missing property is a void var, which converts to false.
        product.sharedBundle = static_cast<bool> (element["sharedBundle"]);
        return product;
    }

    bool isValidSlug (const juce::String& slug)
    {
        // Allows only lowercase letters, digits, underscore and hyphen; an empty slug is rejected.
        return slug.isNotEmpty() && slug.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789_-");
    }
} // namespace

std::vector<Product> parseCatalog (const juce::String& documentText)
{
    const auto document = juce::JSON::parse (documentText);
    std::vector<Product> products;

    if (const auto* elements = document.getArray())
        for (const auto& element : *elements)
            products.push_back (productFrom (element));

    return products;
}

std::vector<Product> catalog()
{
    int size = 0;
    // The resource is compiled into the binary. A missing or empty resource gives an empty
    // catalog, not an error.
    const auto* data = KvlBinaryData::getNamedResource ("products_json", size);

    if (data == nullptr || size <= 0)
        return {};

    return parseCatalog (juce::String::fromUTF8 (data, size));
}

juce::String packagePlatform()
{
    return "macos";
}

bool belongsInLibrary (const Product& product, bool installed)
{
    return product.kind == "full" || installed;
}

juce::Result validateCatalogResponse (const juce::var& json)
{
    // A JSON array is an "object" to the framework's value type, so ask for the
    // dictionary form itself.
    const auto* products = json.getDynamicObject() != nullptr ? json["products"].getArray() : nullptr;

    if (products == nullptr)
        return juce::Result::fail ("La API no ha devuelto un catalogo valido.");

    std::set<juce::String> seen;

    for (const auto& element : *products)
    {
        const auto slug = element["slug"].toString();

        // A non-object element, a bad slug, or a slug already seen fails the whole response; seen
        // holds the slugs of the elements that passed.
        if (element.getDynamicObject() == nullptr || ! isValidSlug (slug) || seen.count (slug) != 0)
            return juce::Result::fail ("El catalogo contiene productos invalidos.");

        // current_version may be absent, but when present it must be a string; a number, for
        // example, fails.
        if (element.hasProperty ("current_version") && ! element["current_version"].isString())
            return juce::Result::fail ("El catalogo contiene una version invalida.");

        seen.insert (slug);
    }

    return juce::Result::ok();
}
} // namespace kvl
