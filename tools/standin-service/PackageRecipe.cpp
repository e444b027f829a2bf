/*
 * Turns a package description's "build" object and the program's catalog into a PackageRecipe, and
 * turns a recipe back into JSON. readPackageRecipe first checks the container, inner, defect and
 * file extension, failing with a message that names the fault. It then hands each bundle group to
 * readBundles, which makes one BundleRecipe per format and catalog name. Finally it derives the
 * identifier and, when a size is given, the content path. describeRecipe writes every recipe field
 * in a fixed order; Packages.cpp fingerprints that text to decide whether a rebuild is needed.
 */
#include "PackageRecipe.h"

#include <algorithm>

namespace kvl::standin
{
namespace
{
    // Linear search that returns the first product with the slug, or nullptr. The pointer points
    // into catalog, so catalog must outlive it.
    const kvl::Product* findProduct (const std::vector<kvl::Product>& catalog, const juce::String& slug)
    {
        const auto found = std::find_if (catalog.begin(), catalog.end(), [&slug] (const kvl::Product& product)
                                         { return product.slug == slug; });
        return found != catalog.end() ? &*found : nullptr;
    }

    // Exact, case-sensitive match. With no match, container keeps its previous value and false is
    // returned.
    bool readContainer (const juce::var& value, PackageContainer& container)
    {
        const auto name = value.toString();

        for (const auto& [text, kind] : { std::pair { "pkg", PackageContainer::pkg }, { "dmg", PackageContainer::dmg }, { "zip", PackageContainer::zip } })
        {
            if (name == text)
            {
                container = kind;
                return true;
            }
        }

        return false;
    }

    bool readDefect (const juce::var& value, PackageDefect& defect)
    {
        const auto name = value.toString();

        // The empty name maps to none. A missing "defect" member reads as a void var, whose
        // toString is empty, so it means no defect.
        for (const auto& [text, kind] : { std::pair { "", PackageDefect::none },
                                          { "unsigned", PackageDefect::unsignedPackage },
                                          { "two_installers", PackageDefect::twoInstallers },
                                          { "path_traversal", PackageDefect::pathTraversal } })
        {
            if (name == text)
            {
                defect = kind;
                return true;
            }
        }

        return false;
    }

    // Inverse of readContainer. The trailing return covers a value outside the enum's cases.
    const char* nameOf (PackageContainer container)
    {
        switch (container)
        {
            case PackageContainer::pkg:
                return "pkg";
            case PackageContainer::dmg:
                return "dmg";
            case PackageContainer::zip:
                return "zip";
        }

        return "";
    }

    const char* nameOf (PackageDefect defect)
    {
        switch (defect)
        {
            case PackageDefect::none:
                return "";
            case PackageDefect::unsignedPackage:
                return "unsigned";
            case PackageDefect::twoInstallers:
                return "two_installers";
            case PackageDefect::pathTraversal:
                return "path_traversal";
        }

        return "";
    }

    /** Where a format's bundles are installed, their extension and the names
        the catalog gives them. */
    struct FormatPlace
    {
        const char* format;
        const char* folder;
        const char* extension;
        const char* packageType;
        // Chooses the catalog's applicationNames instead of its fileNames.
        bool application;
    };

    // Only these three format names are accepted in "formats", matched exactly.
    constexpr FormatPlace formatPlaces[] {
        { "AU", "Library/Audio/Plug-Ins/Components", ".component", "BNDL", false },
        { "VST3", "Library/Audio/Plug-Ins/VST3", ".vst3", "BNDL", false },
        { "APP", "Applications", ".app", "APPL", true },
    };

    juce::Result readBundles (const juce::var& group, const PackageDescription& package, const std::vector<kvl::Product>& catalog, PackageRecipe& recipe)
    {
        // A group without "product" falls back to the package's own product.
        const auto slug = group.getProperty ("product", juce::String (package.product)).toString();
        const auto* product = findProduct (catalog, slug);

        if (product == nullptr)
            return juce::Result::fail ("the program's catalog has no product " + slug);

        // "plist" defaults to xml; any other value than xml or binary fails.
        const auto plist = group.getProperty ("plist", "xml").toString();

        if (plist != "xml" && plist != "binary")
            return juce::Result::fail ("\"plist\" is \"xml\" or \"binary\"");

        const auto* formats = group["formats"].getArray();

        if (formats == nullptr || formats->isEmpty())
            return juce::Result::fail ("every bundle group names its \"formats\" (AU, VST3, APP)");

        // Each format adds one bundle per catalog name. For example, [AU, VST3] with two file
        // names gives four bundles, and a repeated format repeats its bundles.
        for (const auto& format : *formats)
        {
            const auto* place = std::find_if (std::begin (formatPlaces), std::end (formatPlaces), [&format] (const FormatPlace& candidate)
                                              { return format.toString() == candidate.format; });

            if (place == std::end (formatPlaces))
                return juce::Result::fail ("unknown format \"" + format.toString() + "\"");

            const auto& names = place->application ? product->applicationNames : product->fileNames;

            if (names.isEmpty())
                return juce::Result::fail (slug + " has no " + (place->application ? "application" : "plug-in") + " names in the program's catalog");

            for (const auto& name : names)
            {
                BundleRecipe bundle;
                // For example, VST3 and name Velmira give
                // Library/Audio/Plug-Ins/VST3/Velmira.vst3.
                bundle.path = juce::String (place->folder) + "/" + name + place->extension;
                bundle.executable = name;
                bundle.identifier = product->bundleId;
                bundle.version = juce::String (package.version);
                bundle.packageType = place->packageType;
                bundle.binaryPlist = plist == "binary";
                recipe.bundles.push_back (bundle);
            }
        }

        // When build has no title, the first group that reads successfully sets it from its
        // product's name; later groups keep that title.
        if (recipe.title.isEmpty())
            recipe.title = product->name;

        return juce::Result::ok();
    }
} // namespace

bool hasRecipe (const PackageDescription& package)
{
    return package.fixture.hasProperty ("build");
}

juce::Result readPackageRecipe (const PackageDescription& package, const std::vector<kvl::Product>& catalog, PackageRecipe& recipe)
{
    // Starts from defaults, so fields this call may skip, such as exactSize and contentPath, never
    // carry over from the caller's object.
    recipe = {};
    const auto& build = package.fixture["build"];

    if (! build.isObject())
        return juce::Result::fail ("\"build\" must be an object");

    // inner is read and checked even when the container is not a zip. An inner zip is always
    // rejected.
    if (! readContainer (build.getProperty ("container", "pkg"), recipe.container)
        || ! readContainer (build.getProperty ("inner", "pkg"), recipe.inner) || recipe.inner == PackageContainer::zip)
        return juce::Result::fail ("\"container\" is pkg, dmg or zip, and a zip holds a pkg or a dmg");

    if (! readDefect (build["defect"], recipe.defect))
        return juce::Result::fail ("\"defect\" is unsigned, two_installers or path_traversal");

    // Both defects only alter writeZip, so they need a zip container.
    if ((recipe.defect == PackageDefect::twoInstallers || recipe.defect == PackageDefect::pathTraversal) && recipe.container != PackageContainer::zip)
        return juce::Result::fail ("only a zip can hold two installers or a climbing path");

    // The extension includes the dot and is lower-cased, so Velmira-1.0.PKG passes for a pkg
    // container.
    const auto extension = juce::String (package.filename).fromLastOccurrenceOf (".", true, false).toLowerCase();

    if (extension != juce::String (".") + nameOf (recipe.container))
        return juce::Result::fail ("the file name must end in ." + juce::String (nameOf (recipe.container)));

    const auto* groups = build["bundles"].getArray();

    if (groups == nullptr || groups->isEmpty())
        return juce::Result::fail ("\"bundles\" must list what the package installs");

    recipe.title = build["title"].toString();
    recipe.version = juce::String (package.version);

    for (const auto& group : *groups)
        if (auto read = readBundles (group, package, catalog, recipe); read.failed())
            return read;

    // The default replaces underscores in the package's product slug with hyphens, e.g. my_synth
    // ends in my-synth.
    recipe.identifier = build.getProperty ("identifier", "com.tavrin.pkg." + juce::String (package.product).replaceCharacter ('_', '-')).toString();

    if (package.sizeGiven)
    {
        recipe.exactSize = package.size;
        // For example, title Velmira and filename Velmira-1.0.pkg give Library/Application
        // Support/Tavrin/Velmira/Velmira-1.0.data. The title must already be set by readBundles.
        recipe.contentPath = "Library/Application Support/Tavrin/" + recipe.title + "/"
                             + juce::String (package.filename).upToLastOccurrenceOf (".", false, false) + ".data";
    }

    return juce::Result::ok();
}

// Properties go into DynamicObjects in a fixed order, so the JSON text depends only on the
// recipe's values.
juce::var describeRecipe (const PackageRecipe& recipe)
{
    juce::Array<juce::var> bundles;

    for (const auto& bundle : recipe.bundles)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("path", bundle.path);
        object->setProperty ("executable", bundle.executable);
        object->setProperty ("identifier", bundle.identifier);
        object->setProperty ("version", bundle.version);
        object->setProperty ("package_type", bundle.packageType);
        object->setProperty ("binary_plist", bundle.binaryPlist);
        bundles.add (juce::var (object.release()));
    }

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("container", nameOf (recipe.container));
    object->setProperty ("inner", nameOf (recipe.inner));
    object->setProperty ("defect", nameOf (recipe.defect));
    object->setProperty ("identifier", recipe.identifier);
    object->setProperty ("title", recipe.title);
    object->setProperty ("version", recipe.version);
    object->setProperty ("bundles", bundles);
    object->setProperty ("exact_size", recipe.exactSize);
    object->setProperty ("content_path", recipe.contentPath);
    return juce::var (object.release());
}
} // namespace kvl::standin
