/*
 * Exercises the installation scanner against real folders inside a TemporaryRoot. Each test builds
 * bundles with makeBundle and checks what scanInstallations, scanInstallationRoots and
 * validateLevelScopeUpdate report. The cases cover search order and format labels, and the
 * identity, executable and version rules read from Info.plist in both XML and binary form. They
 * also cover matching applications by exact name, the rule that the shared effect bundle needs
 * every member, entries the file system can make awkward, and the exact version check made after
 * an update.
 */
#include "catalog/InstallationScanner.h"
#include "platform/Locations.h"
#include "tests/catalog/BundleFixture.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using kvl::Installation;
using kvl::Product;
using kvl::test::BundleFixture;
using kvl::test::bundleKeys;
using kvl::test::makeBundle;

// The six standard search locations in the order the scanner reports them: system AU and VST3,
// user AU and VST3, then system and user applications. Members are computed when a Roots is
// constructed, which every test does after creating its TemporaryRoot.
struct Roots
{
    juce::File systemComponents = kvl::platform::systemPlugInsFolder().getChildFile ("Components");
    juce::File systemVst3 = kvl::platform::systemPlugInsFolder().getChildFile ("VST3");
    juce::File userComponents = kvl::platform::userHome().getChildFile ("Library/Audio/Plug-Ins/Components");
    juce::File userVst3 = kvl::platform::userHome().getChildFile ("Library/Audio/Plug-Ins/VST3");
    juce::File systemApps = kvl::platform::systemApplicationsFolder();
    juce::File userApps = kvl::platform::userHome().getChildFile ("Applications");
};

// A minimal full product that is matched by bundleId. Leaving applicationNames empty keeps the
// application folders out of the search, as ApplicationsAreMatchedByExactName shows.
Product productWith (const juce::String& slug, const juce::String& bundleId, const juce::StringArray& applicationNames = {})
{
    Product product;
    product.slug = slug;
    product.name = slug;
    product.kind = "full";
    product.bundleId = bundleId;
    product.applicationNames = applicationNames;
    return product;
}

// Returns a reference into products, so the vector must outlive it. Throwing instead of returning
// null turns a missing catalog row into a reported test error rather than a null dereference.
const Product& catalogProduct (const std::vector<Product>& products, const juce::String& slug)
{
    for (const auto& product : products)
        if (product.slug == slug)
            return product;

    throw std::runtime_error ("not in the catalog: " + slug.toStdString());
}

// Collects the format labels so that the order of a whole result can be compared in one EXPECT_EQ.
std::vector<juce::String> formats (const std::vector<Installation>& installations)
{
    std::vector<juce::String> result;

    for (const auto& installation : installations)
        result.push_back (installation.format);

    return result;
}

//==============================================================================
TEST (InstallationScanner, SearchesTheSixRootsInOrderWithTheirLabels)
{
    kvl::test::TemporaryRoot root;
    const Roots roots;
    const auto product = productWith ("tavrin-x", "com.tavrin.x", { "X" });
    const BundleFixture fixture { bundleKeys ("com.tavrin.x", "1.0"), false, true };

    // Created in reverse order, so the result's order comes from the roots.
    makeBundle (roots.userApps, "X.app", fixture);
    makeBundle (roots.systemApps, "X.app", fixture);
    makeBundle (roots.userVst3, "X.vst3", fixture);
    makeBundle (roots.userComponents, "X.component", fixture);
    makeBundle (roots.systemVst3, "X.vst3", fixture);
    makeBundle (roots.systemComponents, "X.component", fixture);

    // Each root holds only its own kind of bundle.
    makeBundle (roots.systemVst3, "X.component", fixture);
    makeBundle (roots.systemComponents, "X.app", fixture);
    makeBundle (roots.systemApps, "X.vst3", fixture);

    // Nine bundles exist, but only six match. A .component in the VST3 folder, an .app among the
    // components and a .vst3 among the applications are ignored, so each root filters by extension
    // as well as by identifier.
    const auto found = kvl::scanInstallations (product);

    ASSERT_EQ (found.size(), 6u);
    const juce::File expectedBundles[] = { roots.systemComponents.getChildFile ("X.component"),
                                           roots.systemVst3.getChildFile ("X.vst3"),
                                           roots.userComponents.getChildFile ("X.component"),
                                           roots.userVst3.getChildFile ("X.vst3"),
                                           roots.systemApps.getChildFile ("X.app"),
                                           roots.userApps.getChildFile ("X.app") };

    // Labels repeat across system and user roots, so only the bundle path tells the two copies
    // apart.
    EXPECT_EQ (formats (found), (std::vector<juce::String> { "AU", "VST3", "AU", "VST3", "APP", "APP" }));

    for (size_t i = 0; i < found.size(); ++i)
    {
        EXPECT_EQ (found[i].bundle, expectedBundles[i]);
        EXPECT_EQ (found[i].version, "1.0");
    }
}

TEST (InstallationScanner, IdentityExecutableAndVersionRules)
{
    struct Case
    {
        const char* name;
        kvl::test::PlistEntries keys;
        bool withExecutable;
        bool found;
        juce::String version;
    };

    // The identifier must equal the product's exactly, with no case folding, trimming or prefix
    // matching. CFBundleExecutable must name an existing file inside Contents/MacOS. The version
    // is CFBundleShortVersionString when that is not empty, else CFBundleVersion, else empty text.
    // For a repeated key the last value counts.
    const Case cases[] = {
        { "plain", bundleKeys ("com.tavrin.x", "1.0"), true, true, "1.0" },
        { "identifier differs in case", bundleKeys ("com.tavrin.X", "1.0"), true, false, {} },
        { "identifier with a suffix", bundleKeys ("com.tavrin.x.demo", "1.0"), true, false, {} },
        { "executable missing", bundleKeys ("com.tavrin.x", "1.0"), false, false, {} },
        { "no executable key", { { "CFBundleIdentifier", "com.tavrin.x" } }, true, false, {} },
        { "executable outside the bundle's MacOS folder",
          bundleKeys ("com.tavrin.x", "1.0", "../Resources/tool"),
          true,
          false,
          {} },
        { "short version empty, bundle version used",
          { { "CFBundleIdentifier", "com.tavrin.x" }, { "CFBundleExecutable", "Main" }, { "CFBundleShortVersionString", "" }, { "CFBundleVersion", "1.2" } },
          true,
          true,
          "1.2" },
        { "no version at all is still an installation",
          { { "CFBundleIdentifier", "com.tavrin.x" }, { "CFBundleExecutable", "Main" } },
          true,
          true,
          "" },
        { "short version wins over bundle version",
          { { "CFBundleIdentifier", "com.tavrin.x" }, { "CFBundleExecutable", "Main" }, { "CFBundleVersion", "9" }, { "CFBundleShortVersionString", "2.0.1" } },
          true,
          true,
          "2.0.1" },
        { "a repeated key keeps its last value",
          { { "CFBundleIdentifier", "com.tavrin.y" }, { "CFBundleExecutable", "Main" }, { "CFBundleIdentifier", "com.tavrin.x" } },
          true,
          true,
          "" },
        // A name that the framework would read as a home folder.
        { "executable named with a leading tilde", bundleKeys ("com.tavrin.x", "1.0", "~Main"), true, true, "1.0" },
        { "values are not trimmed", bundleKeys (" com.tavrin.x", "1.0"), true, false, {} },
        { "version kept as written", bundleKeys ("com.tavrin.x", " 1.0 beta "), true, true, " 1.0 beta " },
    };

    // Every case runs against both the XML and the binary property list, so both readers must
    // agree on each rule, the repeated-key rule included.
    for (const bool binary : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (binary ? " (binary)" : " (XML)"));
            // A fresh TemporaryRoot per case keeps one case's bundle from being found by the next.
            kvl::test::TemporaryRoot root;
            const Roots roots;
            const auto bundle = makeBundle (roots.systemVst3, "X.vst3", { c.keys, binary, c.withExecutable });
            // The tool file really exists, so the "../Resources/tool" case fails because the path
            // leaves MacOS, not because the file is missing.
            bundle.getChildFile ("Contents/Resources/tool").create();

            const auto found = kvl::scanInstallations (productWith ("tavrin-x", "com.tavrin.x"));

            ASSERT_EQ (found.size(), c.found ? 1u : 0u);

            if (c.found)
            {
                EXPECT_EQ (found.front().version, c.version);
                EXPECT_EQ (found.front().format, "VST3");
                EXPECT_EQ (found.front().bundle, bundle);
            }
        }
    }
}

TEST (InstallationScanner, ExecutableThatIsAFolderDoesNotCount)
{
    kvl::test::TemporaryRoot root;
    const Roots roots;
    // makeBundle is told not to write the executable, so the only thing at Contents/MacOS/Main is
    // the folder made below.
    const auto bundle = makeBundle (roots.systemComponents, "X.component", { bundleKeys ("com.tavrin.x", "1.0"), false, false });
    bundle.getChildFile ("Contents/MacOS/Main").createDirectory();

    EXPECT_TRUE (kvl::scanInstallations (productWith ("tavrin-x", "com.tavrin.x")).empty());
}

TEST (InstallationScanner, ProductWithoutBundleIdentifierMatchesNothing)
{
    kvl::test::TemporaryRoot root;
    const Roots roots;
    // An empty product identifier must match neither a bundle without the key nor one whose
    // identifier is an empty string.
    makeBundle (roots.systemVst3, "X.vst3", { { { "CFBundleExecutable", "Main" } }, false, true });
    makeBundle (roots.systemVst3, "Y.vst3", { bundleKeys ("", "1.0"), false, true });

    EXPECT_TRUE (kvl::scanInstallations (productWith ("tavrin-x", "")).empty());
}

TEST (InstallationScanner, ApplicationsAreMatchedByExactName)
{
    kvl::test::TemporaryRoot root;
    const Roots roots;
    const BundleFixture fixture { bundleKeys ("com.tavrin.kvl.levelscope", "1.4"), false, true };

    makeBundle (roots.systemApps, "KVL LevelScope.app", fixture);
    makeBundle (roots.systemApps, "kvl levelscope.app", fixture);
    makeBundle (roots.systemApps, "KVL LevelScope Pro.app", fixture);
    makeBundle (roots.userApps, "LevelScope.app", fixture);
    // Plug-in bundles are not filtered by name.
    makeBundle (roots.userVst3, "Renamed by the user.vst3", fixture);

    // An application must match one of applicationNames exactly, case included, once .app is
    // removed. The lower-case copy, the longer name and the shorter name are skipped even though
    // their identifiers match. The renamed VST3 is found because plug-ins are matched by
    // identifier alone.
    const auto found = kvl::scanInstallations (productWith ("kvl-levelscope", "com.tavrin.kvl.levelscope", { "KVL LevelScope" }));
    ASSERT_EQ (found.size(), 2u);
    // The VST3 comes first because the user plug-in roots are searched before the application
    // roots.
    EXPECT_EQ (found[0].bundle, roots.userVst3.getChildFile ("Renamed by the user.vst3"));
    EXPECT_EQ (found[1].bundle, roots.systemApps.getChildFile ("KVL LevelScope.app"));

    // Without application names the application folders are not searched at all.
    const auto pluginsOnly = kvl::scanInstallations (productWith ("kvl-levelscope", "com.tavrin.kvl.levelscope"));
    EXPECT_EQ (formats (pluginsOnly), (std::vector<juce::String> { "VST3" }));
}

TEST (InstallationScanner, ExplicitRootsUseThePatternOfTheirLabel)
{
    kvl::test::TemporaryRoot root;
    const auto folder = root.folder().getChildFile ("Elsewhere");
    const BundleFixture fixture { bundleKeys ("com.tavrin.x", "5.1"), false, true };
    makeBundle (folder, "X.vst3", fixture);
    makeBundle (folder, "X.component", fixture);
    makeBundle (folder, "X.app", fixture);
    makeBundle (folder, "X.bundle", fixture);

    const auto product = productWith ("tavrin-x", "com.tavrin.x", { "X" });
    // The call takes (folder, label) pairs, and results follow the order of the pairs. "APP"
    // selects .app bundles and "AU" selects .component ones. A label that is neither, here
    // "Other", gets the .vst3 pattern and is reported as written, so X.bundle is never found. A
    // missing folder is skipped without error.
    const auto found = kvl::scanInstallationRoots (product, { { folder, "APP" }, { folder, "AU" }, { folder, "Other" }, { root.folder().getChildFile ("missing"), "AU" } });

    ASSERT_EQ (found.size(), 3u);
    EXPECT_EQ (found[0].bundle, folder.getChildFile ("X.app"));
    EXPECT_EQ (found[1].bundle, folder.getChildFile ("X.component"));
    EXPECT_EQ (found[2].bundle, folder.getChildFile ("X.vst3"));
    EXPECT_EQ (found[2].format, "Other");
}

//==============================================================================
TEST (InstallationScanner, EffectBundleNeedsEveryMember)
{
    // The real catalog rows are used so that the member identifiers stay in step with the built-in
    // catalog.
    const auto catalog = kvl::catalog();
    const auto& bundle = catalogProduct (catalog, "tavrin-kvl-bundle");
    const auto& orvane = catalogProduct (catalog, "tavrin-kvl-orvane");
    const auto& pellum = catalogProduct (catalog, "tavrin-kvl-pellum");
    const auto& quirra = catalogProduct (catalog, "tavrin-kvl-quirra");

    kvl::test::TemporaryRoot root;
    const Roots roots;

    // The bundle's own identifier proves nothing: only its members count.
    makeBundle (roots.systemVst3, "KVL Bundle FX.vst3", { bundleKeys (bundle.bundleId, "1.0"), false, true });
    makeBundle (roots.systemComponents, "KVL Orvane.component", { bundleKeys (orvane.bundleId, "1.1"), false, true });
    // This member's VST3 uses a binary property list, so one result mixes both readers.
    makeBundle (roots.systemVst3, "KVL Orvane.vst3", { bundleKeys (orvane.bundleId, "1.1"), true, true });
    makeBundle (roots.userVst3, "KVL Quirra.vst3", { bundleKeys (quirra.bundleId, "1.3"), false, true });

    // With one member still missing the result is empty, even though the bundle's own VST3 and two
    // members are installed.
    EXPECT_TRUE (kvl::scanInstallations (bundle).empty());

    makeBundle (roots.systemVst3, "KVL Pellum.vst3", { bundleKeys (pellum.bundleId, "1.2"), false, true });
    const auto found = kvl::scanInstallations (bundle);

    // The result lists each member installation under a label made of the member's name and its
    // format, grouped by member and in root order within a member. The bundle's own VST3 is not
    // listed.
    EXPECT_EQ (formats (found), (std::vector<juce::String> { "KVL Orvane AU", "KVL Orvane VST3", "KVL Pellum VST3", "KVL Quirra VST3" }));
    ASSERT_EQ (found.size(), 4u);
    EXPECT_EQ (found[2].version, "1.2");
    EXPECT_EQ (found[3].bundle, roots.userVst3.getChildFile ("KVL Quirra.vst3"));
}

//==============================================================================
TEST (InstallationScanner, HostileFoldersAreSkippedWithoutBlocking)
{
    kvl::test::TemporaryRoot root;
    const Roots roots;
    const auto vst3 = roots.systemVst3;
    const BundleFixture good { bundleKeys ("com.tavrin.x", "1.0"), false, true };
    // Every broken entry below must be skipped without hanging or failing the scan, leaving only
    // the real bundles. Opening a FIFO for reading blocks until a writer appears, which is why one
    // stands in for Info.plist.
    vst3.createDirectory();

    auto path = [&vst3] (const char* name)
    { return vst3.getChildFile (name).getFullPathName().toStdString(); };

    // Info.plist as a FIFO, a folder, a link loop, huge, truncated, binary garbage.
    vst3.getChildFile ("Fifo.vst3/Contents").createDirectory();
    ASSERT_EQ (::mkfifo ((path ("Fifo.vst3") + "/Contents/Info.plist").c_str(), 0644), 0);
    vst3.getChildFile ("Folder.vst3/Contents/Info.plist").createDirectory();
    vst3.getChildFile ("Loop.vst3/Contents").createDirectory();
    ASSERT_EQ (::symlink ("Info.plist", (path ("Loop.vst3") + "/Contents/Info.plist").c_str()), 0);

    const auto huge = vst3.getChildFile ("Huge.vst3/Contents/Info.plist");
    makeBundle (vst3, "Huge.vst3", good);
    // truncate extends the file to 64 * 1024 * 1024 = 67,108,864 bytes, padding with zeros after
    // the valid XML.
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), 64 * 1024 * 1024), 0);

    const auto xml = kvl::test::xmlPlist (good.keys);
    makeBundle (vst3, "Truncated.vst3", good);
    // Only the first half of the XML bytes is written, so the document ends part-way through.
    kvl::test::writeBytes (vst3.getChildFile ("Truncated.vst3/Contents/Info.plist"), xml.toRawUTF8(), xml.getNumBytesAsUTF8() / 2);

    makeBundle (vst3, "Garbage.vst3", good);
    // The binary header is followed by three extra bytes; 11 is the length of the literal without
    // its terminating zero.
    kvl::test::writeBytes (vst3.getChildFile ("Garbage.vst3/Contents/Info.plist"), "bplist00\xff\xff\xff", 11);

    // Bundles that are links: in a loop, to nowhere, to the folder holding them,
    // and a FIFO named like a bundle.
    ASSERT_EQ (::symlink ("Self.vst3", path ("Self.vst3").c_str()), 0);
    ASSERT_EQ (::symlink ("Nowhere.vst3", path ("Dangling.vst3").c_str()), 0);
    // A link to "." makes Parent.vst3 resolve to the VST3 folder itself, which would list the same
    // folder again if walked into.
    ASSERT_EQ (::symlink (".", path ("Parent.vst3").c_str()), 0);
    ASSERT_EQ (::mkfifo (path ("Pipe.vst3").c_str(), 0644), 0);

    // A name that is not UTF-8.
    ASSERT_EQ (::mkdir (path ("\xff\xfe.vst3").c_str(), 0755), 0);

    // Bundles with odd names that are real installations.
    const juce::String oddNames[] = { "With spaces & \"quotes\" 'too'.vst3", "Line\nbreak.vst3", juce::CharPointer_UTF8 ("Ñandú – Ωmega 🎹.vst3"), ".Hidden.vst3" };

    // These names with spaces, quotes, a newline, non-ASCII text and a leading dot are valid
    // bundles and must all be reported, so entries starting with a dot are not skipped.
    for (const auto& name : oddNames)
        makeBundle (vst3, name, good);

    // A link to a real bundle elsewhere is followed and reported as the link.
    const auto elsewhere = makeBundle (root.folder().getChildFile ("Elsewhere"), "Real.vst3", good);
    // An absolute link to a bundle outside the search roots; the result must name Linked.vst3, not
    // Real.vst3.
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), path ("Linked.vst3").c_str()), 0);

    const auto found = kvl::scanInstallations (productWith ("tavrin-x", "com.tavrin.x"));

    juce::StringArray names;

    for (const auto& installation : found)
        names.add (installation.bundle.getFileName());

    // Both lists are sorted case-sensitively before comparing, so the order the scanner returns
    // within one folder does not matter here.
    names.sort (false);
    juce::StringArray expected (oddNames, (int) std::size (oddNames));
    expected.add ("Linked.vst3");
    expected.sort (false);
    EXPECT_EQ (names, expected) << names.joinIntoString (" | ");
}

//==============================================================================
TEST (LevelScopeUpdate, EveryFormatMustCarryTheExpectedVersion)
{
    Product levelScope;
    levelScope.slug = "kvl-levelscope";

    const juce::File au ("/Library/Audio/Plug-Ins/Components/KVL LevelScope.component");
    const juce::File vst3 ("/Library/Audio/Plug-Ins/VST3/KVL LevelScope.vst3");
    const juce::File app ("/Applications/KVL LevelScope.app");

    // Installation is built in the order format, version, bundle.
    const std::vector<Installation> current { { "AU", "1.4.0", au }, { "VST3", "1.4.0", vst3 }, { "APP", "1.4.0", app } };

    struct Case
    {
        const char* name;
        juce::String slug;
        std::vector<Installation> installations;
        juce::String expected;
        juce::String error; // empty: success
    };

    // Formats are checked in the order AU, VST3, APP. Each needs at least one installation, and
    // every installation of it must equal the expected version as exact text. Otherwise the
    // message names the format, the version found, the one expected and the bundle's full path, so
    // "1.4.0" against "1.4" fails. An empty expected version fails before any format is looked at,
    // while a product with another slug always passes.
    const Case cases[] = {
        { "all current", "kvl-levelscope", current, "1.4.0", {} },
        { "another product is not checked", "tavrin-velmira", {}, "", {} },
        { "no announced version", "kvl-levelscope", current, "", "El servidor no ha indicado la version de Levelscope; no se puede verificar la actualizacion." },
        { "application missing", "kvl-levelscope", { current[0], current[1] }, "1.4.0", "Levelscope: no se detecta APP tras la actualizacion." },
        { "nothing installed", "kvl-levelscope", {}, "1.4.0", "Levelscope: no se detecta AU tras la actualizacion." },
        { "an old AU among current ones", "kvl-levelscope", { current[0], { "AU", "1.3.2", au.getSiblingFile ("Old.component") }, current[1], current[2] }, "1.4.0", "Levelscope: AU sigue en 1.3.2; se esperaba 1.4.0. Ruta: " + au.getSiblingFile ("Old.component").getFullPathName() },
        { "AU is checked before VST3", "kvl-levelscope", { { "VST3", "1.0", vst3 }, { "AU", "1.1", au }, current[2] }, "1.4.0", "Levelscope: AU sigue en 1.1; se esperaba 1.4.0. Ruta: " + au.getFullPathName() },
        { "a version without text differs", "kvl-levelscope", { current[0], current[1], { "APP", "", app } }, "1.4.0", "Levelscope: APP sigue en ; se esperaba 1.4.0. Ruta: " + app.getFullPathName() },
        { "comparison is exact text", "kvl-levelscope", current, "1.4", "Levelscope: AU sigue en 1.4.0; se esperaba 1.4. Ruta: " + au.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        // One Product is reused across cases, so each case must set the slug itself.
        levelScope.slug = c.slug;
        const auto result = kvl::validateLevelScopeUpdate (levelScope, c.installations, c.expected);
        EXPECT_EQ (result.getErrorMessage(), c.error) << c.name;
        EXPECT_EQ (result.wasOk(), c.error.isEmpty()) << c.name;
    }
}
} // namespace
