/*
 * Checks that the one-pass library scan, scanLibraryInstallations, returns for each product
 * exactly what scanInstallations finds for that product alone. RandomTree fills the six folders
 * from standardRoots with bundles and links that are right, nearly right, foreign or damaged, and
 * mutate changes them between scans. describe turns each result into text, so the two scans are
 * compared line by line and in order. A second test builds a small tree by hand and checks that
 * each scan reflects the additions, overwrites and removals made just before it.
 */
#include "catalog/InstallationScanner.h"
#include "platform/Locations.h"
#include "tests/catalog/BundleFixture.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

namespace
{
using kvl::Installation;
using kvl::Product;
using kvl::test::bundleKeys;
using kvl::test::makeBundle;

// The six folders trees are built in, in an order RandomTree depends on: indexes 0 and 2 take
// component bundles, 1 and 3 take VST3 bundles, and 4 and 5 are application folders.
std::vector<juce::File> standardRoots()
{
    const auto plugIns = kvl::platform::systemPlugInsFolder();
    const auto userPlugIns = kvl::platform::userHome().getChildFile ("Library/Audio/Plug-Ins");
    return { plugIns.getChildFile ("Components"), plugIns.getChildFile ("VST3"), userPlugIns.getChildFile ("Components"), userPlugIns.getChildFile ("VST3"), kvl::platform::systemApplicationsFolder(), kvl::platform::userHome().getChildFile ("Applications") };
}

// Only the slug, name, bundle identifier and application names are set; every other field keeps
// Product's default.
Product productWith (const juce::String& slug, const juce::String& bundleId, const juce::StringArray& applicationNames = {})
{
    Product product;
    product.slug = slug;
    product.name = slug;
    product.bundleId = bundleId;
    product.applicationNames = applicationNames;
    return product;
}

// The catalog, then products that share an identifier, share application
// names, have no identifier, repeat the effect bundle, or carry a member's
// slug with another identifier (the bundle must still use the catalog's).
std::vector<Product> libraryProducts()
{
    auto products = kvl::catalog();
    const auto catalogSize = products.size();

    products.push_back (productWith ("syn-a", "com.tavrin.syn.a", { "Syn A", "Syn Shared" }));
    products.push_back (productWith ("syn-a-twin", "com.tavrin.syn.a", { "Syn A Twin", "Syn Shared" }));
    products.push_back (productWith ("syn-b", "com.tavrin.syn.b"));
    products.push_back (productWith ("syn-nameless", "", { "Syn A" }));
    products.push_back (productWith ("tavrin-kvl-pellum", "com.tavrin.not.pellum"));
    products.push_back (productWith ("levelscope-again", "com.tavrin.kvl.levelscope", { "KVL LevelScope" }));

    // Bounded by catalogSize, so the appended copy of the effect bundle entry is not visited
    // again; the one-pass scan must then fill two result slots for the same product.
    for (size_t i = 0; i < catalogSize; ++i)
        if (products[i].slug == "tavrin-kvl-bundle")
            products.push_back (products[i]);

    return products;
}

// Builds a random tree of bundles over the six standard folders: identifiers
// right, wrong by letter case or suffix, foreign or empty; executables present,
// missing or pointing outside; XML, binary, missing or garbage property lists;
// links to bundles inside and outside the tree and to nowhere; applications
// named right, by a near miss, or after another product.
class RandomTree
{
public:
    // Collects the pools that names are drawn from: every non-empty identifier, every application
    // name, the plug-in file names, and near misses made by changing letter case or appending a
    // suffix or a space. The seed fixes every later choice, so a failing seed rebuilds the same
    // tree.
    RandomTree (unsigned seed, const std::vector<Product>& products, const juce::File& outside)
        : random (seed),
          elsewhere (outside)
    {
        for (const auto& product : products)
        {
            if (product.bundleId.isNotEmpty())
            {
                identifiers.add (product.bundleId);
                nearMisses.add (product.bundleId.toUpperCase());
                nearMisses.add (product.bundleId + ".demo");
            }

            for (const auto& name : product.applicationNames)
            {
                applicationNames.add (name);
                nearMisses.add (name.toLowerCase());
                nearMisses.add (name + " Pro");
                nearMisses.add (name + " ");
            }

            plugInNames.addArray (product.fileNames);
        }

        // Compared case-sensitively, so an identifier or name shared by two products is not drawn
        // twice as often; nearMisses and plugInNames keep their repeats.
        identifiers.removeDuplicates (false);
        applicationNames.removeDuplicates (false);
    }

    // Tries count times; a name already taken by a file or a link skips that round without
    // retrying, so fewer bundles may appear. About 8 tries in 100 make a symbolic link instead of
    // a bundle.
    void addBundles (int count)
    {
        const auto roots = standardRoots();

        for (int i = 0; i < count; ++i)
        {
            const auto rootIndex = pick (roots.size());
            const auto& root = roots[rootIndex];
            const bool application = rootIndex >= 4;
            const auto file = root.getChildFile (bundleName (application) + extensionFor (rootIndex));

            // isSymbolicLink is checked as well because exists follows the link, and it is false
            // for a dangling one.
            if (file.exists() || file.isSymbolicLink())
                continue;

            if (chance (8))
                linkToSomeBundle (file);
            else
                writeBundle (root, file.getFileName());
        }
    }

    // Removes some bundles and writes others, so a second scan sees a changed disk.
    void mutate()
    {
        // Each top-level entry of each root has a 10 in 100 chance of removal. A link is deleted
        // itself rather than recursively, so its target survives. After that, 40 more bundles are
        // attempted.
        for (const auto& root : standardRoots())
            for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findFilesAndDirectories))
                if (chance (10))
                    entry.getFile().isSymbolicLink() ? (void) entry.getFile().deleteFile() : (void) entry.getFile().deleteRecursively();

        addBundles (40);
    }

private:
    // Every random choice below draws from this engine in call order, so the order of calls fixes
    // the tree.
    std::mt19937 random;
    juce::File elsewhere;
    juce::StringArray identifiers, nearMisses, applicationNames, plugInNames;
    // Every bundle written into a root, kept as possible link targets even when its list was later
    // removed or spoiled.
    juce::Array<juce::File> written;
    // Shared counter that keeps plug-in names and outside target names distinct.
    int serial = 0;

    // A uniform index from 0 to count - 1; count must be above zero.
    size_t pick (size_t count) { return std::uniform_int_distribution<size_t> (0, count - 1) (random); }
    // pick (100) gives 0 to 99, so chance (8) is true for 8 of the 100 values.
    bool chance (int percent) { return (int) pick (100) < percent; }
    juce::String pickFrom (const juce::StringArray& names) { return names[(int) pick ((size_t) names.size())]; }

    // Applications are named as they are looked for (or nearly); plug-in
    // bundles get a serial number, as their names do not matter.
    juce::String bundleName (bool application)
    {
        if (application)
            return chance (60) ? pickFrom (applicationNames) : pickFrom (nearMisses);

        // For example, the seventh plug-in name not drawn from plugInNames becomes Foreign 7.
        return (chance (30) ? pickFrom (plugInNames) : juce::String ("Foreign")) + " " + juce::String (++serial);
    }

    // About 5 in 100 bundles get a .bundle extension whatever their folder. The rest get the
    // extension that matches the folder, following standardRoots' index layout.
    juce::String extensionFor (size_t rootIndex)
    {
        if (chance (5))
            return ".bundle";

        return rootIndex >= 4 ? ".app" : (rootIndex % 2 == 0 ? ".component" : ".vst3");
    }

    juce::String identifier()
    {
        // A single roll is split into bands: 0 to 54 gives a product's identifier, 55 to 74 a near
        // miss, 75 to 94 one of 50 foreign identifiers, and 95 to 99 an empty identifier.
        const auto roll = pick (100);

        if (roll < 55)
            return pickFrom (identifiers);

        if (roll < 75)
            return pickFrom (nearMisses);

        if (roll < 95)
            return "com.foreign.vendor" + juce::String ((int) pick (50));

        return {};
    }

    void writeBundle (const juce::File& root, const juce::String& name)
    {
        // The version runs from 1.0 to 1.19. About 5 in 100 bundles name their executable by the
        // relative path ../Resources/Main instead of Main.
        auto keys = bundleKeys (identifier(), "1." + juce::String ((int) pick (20)), chance (5) ? "../Resources/Main" : "Main");

        if (chance (5))
            keys.erase (keys.begin() + 1); // no CFBundleExecutable

        // An empty short version string is appended, so the same key may appear twice.
        if (chance (10))
            keys.push_back ({ "CFBundleShortVersionString", "" });

        const auto bundle = makeBundle (root, name, { keys, chance (40), chance (85) });
        bundle.getChildFile ("Contents/Resources/Main").create();

        // About 3 in 100 bundles lose their Info.plist. About 3 in 100 of the rest get a 19-byte
        // file that starts like a binary list but cannot be one.
        if (chance (3))
            bundle.getChildFile ("Contents/Info.plist").deleteFile();
        else if (chance (3))
            kvl::test::writeBytes (bundle.getChildFile ("Contents/Info.plist"), "bplist00 not really", 19);

        written.add (bundle);
    }

    void linkToSomeBundle (const juce::File& link)
    {
        // The default target is a path under elsewhere that is never created, which makes a
        // dangling link.
        juce::File target = elsewhere.getChildFile ("Nowhere " + juce::String (++serial));

        // With a 70 in 100 chance, and when one exists, a bundle already in the tree is chosen.
        // Otherwise 70 in 100 of the remaining links get a new bundle outside every standard root.
        if (chance (70) && ! written.isEmpty())
            target = written[(int) pick ((size_t) written.size())];
        else if (chance (70))
            target = makeBundle (elsewhere, "Outside " + juce::String (serial) + ".vst3", { bundleKeys (pickFrom (identifiers), "3.0"), chance (50), true });

        // symlink fails when the parent directory is missing, so it is created first.
        link.getParentDirectory().createDirectory();
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    }
};

// One line per installation, giving format, version and full path in result order, so a difference
// in order or content shows in the failure message.
juce::String describe (const std::vector<Installation>& installations)
{
    juce::StringArray lines;

    for (const auto& installation : installations)
        lines.add (installation.format + " | " + installation.version + " | " + installation.bundle.getFullPathName());

    return lines.joinIntoString ("\n");
}

// Runs one library scan, then each product's own scan, and requires the same installations in the
// same order at each index. It returns the total found by the per-product scans, so callers can
// check that the tree matched something.
size_t expectOnePassMatchesPerProductScans (const std::vector<Product>& products)
{
    const auto onePass = kvl::scanLibraryInstallations (products);
    size_t found = 0;

    EXPECT_EQ (onePass.size(), products.size());

    // Bounded by both sizes, so a result that is too short is reported once by the size check
    // above rather than read past its end.
    for (size_t i = 0; i < products.size() && i < onePass.size(); ++i)
    {
        const auto alone = kvl::scanInstallations (products[i]);
        EXPECT_EQ (describe (onePass[i]), describe (alone)) << "product " << i << ": " << products[i].slug;
        found += alone.size();
    }

    return found;
}

//==============================================================================
TEST (LibraryScan, OnePassFindsWhatEachProductsOwnScanFinds)
{
    const auto products = libraryProducts();
    const auto catalog = kvl::catalog();
    bool effectBundleSeen = false;

    // Four fixed seeds keep the trees reproducible.
    for (const unsigned seed : { 1u, 2u, 3u, 4u })
    {
        SCOPED_TRACE ("seed " + juce::String (seed));
        kvl::test::TemporaryRoot root;
        RandomTree tree (seed, products, root.folder().getChildFile ("Elsewhere"));

        // Every member of the effect bundle installed in some trees.
        if (seed % 2 == 0)
            for (const auto& member : catalog)
                if (member.slug.startsWith ("tavrin-kvl-") && ! member.slug.endsWith ("-demo") && member.slug != "tavrin-kvl-bundle")
                    makeBundle (standardRoots()[seed == 2 ? 1 : 3], member.name + ".vst3", { bundleKeys (member.bundleId, "2.0"), seed == 4, true });

        tree.addBundles (120);
        // More than 20 installations are required, so a tree that matched almost nothing cannot
        // pass trivially.
        EXPECT_GT (expectOnePassMatchesPerProductScans (products), 20u);

        tree.mutate();
        // On the changed disk only agreement is checked, with no minimum count.
        expectOnePassMatchesPerProductScans (products);

        // find_if picks the first entry with this slug, which is the catalog's own entry and not
        // the appended copy; its slot is read from a fresh scan.
        const auto bundleResult = kvl::scanLibraryInstallations (products)[(size_t) (std::find_if (products.begin(), products.end(), [] (const Product& p)
                                                                                                   { return p.slug == "tavrin-kvl-bundle"; })
                                                                                     - products.begin())];
        effectBundleSeen = effectBundleSeen || ! bundleResult.empty();
    }

    // Across the four seeds, the effect bundle must have been found at least once.
    EXPECT_TRUE (effectBundleSeen);
}

TEST (LibraryScan, EveryScanSeesTheDiskAsItIs)
{
    kvl::test::TemporaryRoot root;
    // Product y never gets a bundle, so its slot must stay empty through every step.
    const auto products = std::vector<Product> { productWith ("x", "com.tavrin.x", { "X" }), productWith ("y", "com.tavrin.y") };
    const auto vst3 = standardRoots()[1];

    // Before any bundle exists, nothing is found.
    EXPECT_TRUE (kvl::scanLibraryInstallations (products)[0].empty());

    const auto bundle = makeBundle (vst3, "X.vst3", { bundleKeys ("com.tavrin.x", "1.0"), false, true });
    makeBundle (standardRoots()[4], "X.app", { bundleKeys ("com.tavrin.x", "1.0"), true, true });
    // The plug-in and the application both match x's identifier, so x has two installations.
    EXPECT_EQ (kvl::scanLibraryInstallations (products)[0].size(), 2u);

    // The same path is written again with version 1.1; the next scan must report the new version,
    // and the test expects it in x's first entry.
    makeBundle (vst3, "X.vst3", { bundleKeys ("com.tavrin.x", "1.1"), true, true });
    const auto updated = kvl::scanLibraryInstallations (products);
    ASSERT_EQ (updated[0].size(), 2u);
    EXPECT_EQ (updated[0][0].version, "1.1");
    EXPECT_TRUE (updated[1].empty());

    // Removing the VST3 bundle leaves only the application.
    bundle.deleteRecursively();
    EXPECT_EQ (kvl::scanLibraryInstallations (products)[0].size(), 1u);
    // An empty product list gives an empty result, with no slots.
    EXPECT_TRUE (kvl::scanLibraryInstallations ({}).empty());
}
} // namespace
