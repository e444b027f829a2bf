/*
 * Checks kvl::detail::findMacInstaller against a table of small folder trees built on disk. For
 * each tree the test expects either the relative path of the one installer chosen, or the exact
 * failure text for none or for several. The cases fix which names count (.pkg, .mpkg, .dmg in any
 * letter case), which places are skipped, that a package bundle is not searched inside, that links
 * are never followed, and the twelve-folder depth limit.
 */
#include "install/MacPackageInstaller.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

namespace
{
// These are compared word for word with getErrorMessage, so any change to the wording in
// findMacInstaller has to be made here too.
const juce::String noneText = "El paquete no contiene un instalador PKG o DMG automatico.";
const juce::String severalText = "El paquete contiene varios instaladores. No se puede elegir automaticamente.";

// nested (3, "x.pkg") gives "level1/level2/level3/x.pkg"; a depth of 0 gives the leaf alone.
juce::String nested (int depth, const juce::String& leaf)
{
    juce::String path;

    for (int i = 1; i <= depth; ++i)
        path << "level" << i << "/";

    return path + leaf;
}

/** Creates the tree: names ending in "/" are folders, "a -> b" a link. */
void createTree (const juce::File& folder, const juce::StringArray& paths)
{
    // A failed ASSERT returns only from this helper, not from the test. The test then searches a
    // partly built tree and reports a mismatch.
    for (const auto& path : paths)
    {
        if (path.contains (" -> "))
        {
            const auto link = folder.getChildFile (path.upToFirstOccurrenceOf (" -> ", false, false));
            // The target is made absolute within the test folder. It does not have to exist, which
            // is how "Only.pkg -> nowhere.pkg" makes a dangling link.
            const auto target = folder.getChildFile (path.fromFirstOccurrenceOf (" -> ", false, false));
            ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0) << path;
        }
        else if (path.endsWithChar ('/'))
            ASSERT_TRUE (folder.getChildFile (path).createDirectory().wasOk()) << path;
        else
        {
            ASSERT_TRUE (folder.getChildFile (path).create().wasOk()) << path;
        }
    }
}

TEST (InstallerSearch, ChoosesTheSingleAutomaticInstaller)
{
    struct Case
    {
        juce::StringArray tree;
        juce::String expected; // the installer's relative path, or the failure text
    };

    // When only one .pkg is present it wins over several .dmg files, as in the second case.
    // Skipped names drop out before counting: "Uninstall Velmira.pkg" is ignored, which leaves a
    // single .dmg.
    const std::vector<Case> cases {
        { { "Velmira.pkg" }, "Velmira.pkg" },
        { { "a.dmg", "Velmira.pkg", "b.dmg" }, "Velmira.pkg" },
        { { "only.dmg" }, "only.dmg" },
        { { "Bundle.mpkg" }, "Bundle.mpkg" },
        { { "Sub/Dir/Velmira.PKG" }, "Sub/Dir/Velmira.PKG" },
        { { "A.pkg", "deep/B.pkg" }, severalText },
        { { "A.dmg", "B.dmg" }, severalText },
        { {}, noneText },
        { { "readme.txt", "docs/" }, noneText },
        // Never chosen: archive metadata, uninstallers, hidden items, plug-in bundles.
        { { "__MACOSX/Velmira.pkg" }, noneText },
        { { "Uninstall Velmira.pkg", "Velmira.dmg" }, "Velmira.dmg" },
        { { "Desinstalar Velmira.pkg" }, noneText },
        { { "UNINSTALLERS/Velmira.pkg" }, noneText },
        { { ".hidden.pkg" }, noneText },
        { { ".hidden/Velmira.pkg" }, noneText },
        { { "Velmira.vst3/Contents/Velmira.pkg" }, noneText },
        { { "Velmira.component/Velmira.pkg" }, noneText },
        // A package bundle is a package, not a folder to search.
        { { "Installer.pkg/Contents/Packages/Inner.pkg" }, "Installer.pkg" },
        // Links are never followed to an installer.
        { { "real/", "real/Velmira.pkg", "Link.pkg -> real/Velmira.pkg" }, "real/Velmira.pkg" },
        { { "elsewhere/", "elsewhere/X.pkg", "linked -> elsewhere", ".keep" }, "elsewhere/X.pkg" },
        { { "Only.pkg -> nowhere.pkg" }, noneText },
        // The search goes 12 folders deep and no deeper.
        { { nested (12, "Deep.pkg") }, nested (12, "Deep.pkg") },
        { { nested (13, "TooDeep.pkg") }, noneText },
        { { nested (13, "TooDeep.pkg"), "Shallow.dmg" }, "Shallow.dmg" },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own folder named with a fresh UUID, so no case sees another case's
        // files.
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("kvl-search-test-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory().wasOk());
        createTree (folder, c.tree);

        juce::File installer;
        const auto result = kvl::detail::findMacInstaller (folder, installer);
        // A success is compared by its relative path and a failure by its message, so one expected
        // string covers both outcomes.
        const auto actual = result.wasOk() ? installer.getRelativePathFrom (folder) : result.getErrorMessage();

        EXPECT_EQ (actual, c.expected) << c.tree.joinIntoString (", ");
        // Passing false does not follow links, so only the links are removed, not what they point
        // at.
        folder.deleteRecursively (false);
    }
}
} // namespace
