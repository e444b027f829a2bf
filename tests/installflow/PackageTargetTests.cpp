#include "install/PackageDownload.h"
#include "install/PackageTargets.h"
#include "tests/support/TemporaryRoot.h"

#include <gtest/gtest.h>

namespace
{
kvl::Product product (const char* slug, const char* kind)
{
    kvl::Product p;
    p.slug = slug;
    p.kind = kind;
    return p;
}
} // namespace

TEST (PackageTargets, FolderFollowsTheRoute)
{
    const kvl::test::TemporaryRoot root;
    const auto downloads = kvl::packageDownloadDirectory();

    struct Case
    {
        const char* slug;
        const char* kind;
        bool fromClub;
        const char* folder;
    };

    const Case cases[] = {
        { "drumforge_pro", "full", false, "" },
        { "drumforge-demo", "demo", false, "" },
        { "kvl-levelscope", "free", false, "Free/kvl-levelscope" },
        { "drumforge_pro", "full", true, "Club/drumforge_pro" },
        { "kvl-levelscope", "free", true, "Club/kvl-levelscope" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kvl::packageFolder (product (c.slug, c.kind), c.fromClub), downloads.getChildFile (c.folder)) << c.slug << " " << c.fromClub;

    EXPECT_EQ (kvl::companionPackageFolder (false), downloads.getChildFile ("Velmira-FX"));
    EXPECT_EQ (kvl::companionPackageFolder (true), downloads.getChildFile ("Club/tavrin-velmira-fx"));
    EXPECT_TRUE (downloads.isDirectory());
}

TEST (PackageTargets, FreeNameNeverReplacesAnEarlierDownload)
{
    const kvl::test::TemporaryRoot root;
    const auto folder = root.folder().getChildFile ("Downloads");

    struct Case
    {
        const char* name;
        std::vector<const char*> existing;
        const char* expected;
    };

    const Case cases[] = {
        { "Velmira.pkg", {}, "Velmira.pkg" },
        { "Velmira.pkg", { "Velmira.pkg" }, "Velmira2.pkg" },
        { "Velmira.pkg", { "Velmira.pkg", "Velmira2.pkg", "Velmira3.pkg" }, "Velmira4.pkg" },
        { "Velmira.pkg", { "Velmira.pkg", "Velmira3.pkg" }, "Velmira2.pkg" },
        { "Velmira 3.0.18.pkg", { "Velmira 3.0.18.pkg" }, "Velmira 3.0.18_2.pkg" },
        { "Velmira2.PKG", { "Velmira2.PKG", "Velmira2_2.PKG" }, "Velmira2_3.PKG" },
        { "Velmira.tar.zip", { "Velmira.tar.zip" }, "Velmira.tar2.zip" },
    };

    for (const auto& c : cases)
    {
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory().wasOk());

        for (const auto* name : c.existing)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("old"));

        EXPECT_EQ (kvl::freePackageTarget (folder, c.name), folder.getChildFile (c.expected)) << c.name;
    }
}
